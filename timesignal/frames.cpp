// Frame reading: the 59 pulses of a minute in the groups of the DCF77 code.
#include <array>

#include "platform/platform.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

// The groups of a frame, least significant pulse first, and where each one is kept.
struct Group {
    uint8_t first_pulse;
    uint8_t count;
    void (*store)(uint8_t value);
};

constexpr std::array<Group, 15> groups = {{
    {0, 8, [](uint8_t v) { frame.start_bit = v & 1; }},  // 1-7 carry no time
    {8, 7, [](uint8_t) {}},                              // carry no time
    {15, 1, [](uint8_t v) { frame.call_bit = v; }},
    {16, 1, [](uint8_t v) { frame.announcement_bit = v; }},
    {17, 1, [](uint8_t v) { frame.summer_time_bit = v; }},
    {18, 3,
     [](uint8_t v) {  // Z2, A2 (leap second announced), S
         frame.winter_time_bit = v & 1;
         frame.leap_second_bit = (v >> 1) & 1;
         frame.time_start_bit = (v >> 2) & 1;
     }},
    {21, 7, [](uint8_t v) { frame.minute_raw = v; }},
    {28, 1, [](uint8_t v) { frame.minute_parity = v; }},
    {29, 6, [](uint8_t v) { frame.hour_raw = v; }},
    {35, 1, [](uint8_t v) { frame.hour_parity = v; }},
    {36, 6, [](uint8_t v) { frame.day_raw = v; }},
    {42, 3, [](uint8_t v) { frame.weekday_raw = v; }},
    {45, 5, [](uint8_t v) { frame.month_raw = v; }},
    {50, 8, [](uint8_t v) { frame.year_raw = v; }},
    {58, 1, [](uint8_t v) { frame.date_parity = v; }},
}};

}  // namespace

uint8_t read_bits(uint8_t count) {
    uint8_t accumulator = 0;
    for (uint8_t i = 0; i < count; ++i) {
        const bool bit = read_pulse();
        accumulator = static_cast<uint8_t>((accumulator >> 1) | (bit ? 0x80 : 0));
    }
    return static_cast<uint8_t>(accumulator >> (8 - count));
}

void read_frames() {
    if (decoder.filter) {
        read_frames_locked();
        return;
    }
    for (;;) {
        // Each group is stored as soon as it is read; the record holds one whole frame from the
        // end of a frame until pulse 15 of the next, when show_minute has read it.
        for (const Group& g : groups) g.store(g.count == 1 ? read_pulse() : read_bits(g.count));
        // Second 59 has no pulse: the next read_pulse waits through the gap for pulse 0.
        decoder.first_minute = false;
        // Only a key that came after the last poll of pulse 58 is still waiting here.
        if (key_waiting()) return;
    }
}
