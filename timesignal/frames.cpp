// Frame reading: the 59 pulses of a minute in the groups of the DCF77 code.
#include "platform/platform.hpp"
#include "timesignal/zeitfang.hpp"

uint8_t read_bits(uint8_t count) {
    uint8_t accumulator = 0;
    for (uint8_t i = 0; i < count; ++i) {
        const bool bit = read_pulse();
        accumulator = static_cast<uint8_t>((accumulator >> 1) | (bit ? 0x80 : 0));
    }
    return static_cast<uint8_t>(accumulator >> (8 - count));
}

void read_frames() {
    for (;;) {
        frame.start_bit = read_bits(8) & 1;  // pulse 0; 1-7 carry no time
        read_bits(7);                        // pulses 8-14 carry no time
        frame.call_bit = read_pulse();
        frame.announcement_bit = read_pulse();
        frame.summer_time_bit = read_pulse();
        const uint8_t z2_a2_s = read_bits(3);
        frame.winter_time_bit = z2_a2_s & 1;
        frame.time_start_bit = (z2_a2_s >> 2) & 1;
        frame.minute_raw = read_bits(7);
        frame.minute_parity = read_bits(1);
        frame.hour_raw = read_bits(6);
        frame.hour_parity = read_bits(1);
        frame.day_raw = read_bits(6);
        frame.weekday_raw = read_bits(3);
        frame.month_raw = read_bits(5);
        frame.year_raw = read_bits(8);
        frame.date_parity = read_bits(1);
        // Second 59 has no pulse: the next read_pulse waits through the gap for pulse 0.
        decoder.first_minute = false;
        // Only a key that came after the last poll of pulse 58 is still waiting here.
        if (key_waiting()) return;
    }
}
