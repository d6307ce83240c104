// Frame reading: the 59 pulses of a minute in the groups of the DCF77 code.
#include "platform/platform.hpp"
#include "station/dcf77_layout.hpp"
#include "timesignal/zeitfang.hpp"

uint8_t read_bits(Zeitfang& z, uint8_t count) {
    uint8_t accumulator = 0;
    for (uint8_t i = 0; i < count && !z.plain.out_of_step; ++i) {
        const bool bit = read_pulse(z);
        accumulator = static_cast<uint8_t>((accumulator >> 1) | (bit ? 0x80 : 0));
    }
    return static_cast<uint8_t>(accumulator >> (8 - count));
}

void read_frames(Zeitfang& z) {
    if (z.decoder.filter) {
        read_frames_locked(z);
        return;
    }
    for (;;) {
        // Each group is stored as soon as it is read; the record holds one whole frame from the
        // end of a frame until pulse 0 of the next, when show_minute has read it.
        for (const FrameGroup& g : frame_layout) {
            if (z.plain.out_of_step) break;
            if (g.field) {
                z.frame.*g.field = g.count == 1 ? read_pulse(z) : read_bits(z, g.count);
            } else {
                for (uint8_t k = 0; k < g.count && !z.plain.out_of_step; ++k) read_pulse(z);
            }
        }
        if (z.plain.out_of_step) {
            // The frame in hand is dropped, and no minute shown until one is read whole.
            find_minute_mark_again(z);
            continue;
        }
        // Second 59 has no pulse: the next read_pulse waits through the gap for pulse 0 (in a
        // minute with a leap second, through the pulse of second 59 and the gap after it).
        z.decoder.first_minute = false;
        // Only a key that came after the last poll of pulse 58 is still waiting here.
        if (key_waiting()) return;
    }
}
