#pragma once
// The DCF77 minute frame as the readers take it apart: one table of which pulses carry which
// group, used by the plain receiver's frame reading and by /FILTER's reception unit alike. (The
// simulated transmitter encodes its frames on its own, so that each side checks the other.)
#include <array>
#include <cstdint>

#include "timesignal/decoder_state.hpp"

struct FrameGroup {
    uint8_t first_pulse;
    uint8_t count;
    uint8_t FrameFields::*field;  // where the plain receiver keeps it; null: carries no time
};

// In the order the pulses come, covering all 59 of them.
extern const std::array<FrameGroup, 17> frame_layout;

// Where the groups that carry the time lie, least significant pulse first.
namespace frame_place {
constexpr uint8_t start = 0, call = 15, a1 = 16, z1 = 17, z2 = 18, a2 = 19, s = 20;
constexpr uint8_t minute = 21, p1 = 28, hour = 29, p2 = 35, day = 36, weekday = 42, month = 45,
                  year = 50, p3 = 58;
constexpr uint8_t minute_bits = 7, hour_bits = 6, day_bits = 6, weekday_bits = 3, month_bits = 5,
                  year_bits = 8;
}  // namespace frame_place

// The groups of FrameFields from 59 bits.
FrameFields frame_from_bits(const std::array<bool, 59>& bits);

// German legal time: summer time from the last Sunday of March to the last Sunday of October,
// 01:00 UTC each.
bool german_summer_time(int64_t utc_minute);
// The bits of the frame that describes utc_minute, where they follow from the time alone: the
// start bit, Z1, Z2, S, minute, hour, date and the three parities. -1 where they do not (the
// information bits, the call bit and both announcements).
std::array<int8_t, 59> expected_frame_bits(int64_t utc_minute);
// A value as the frame's BCD carries it.
inline uint8_t to_bcd(int value) {
    return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}
