#pragma once
// The DCF77 minute frame as the readers take it apart: one table of which pulses carry which
// group, used by the plain receiver's frame reading and by /FILTER's reception unit alike. The
// transmitter's encoder (dcf77_frame.hpp) puts its groups at the same places.
#include <array>
#include <cstdint>

#include "station/dcf77.hpp"

// The groups of one DCF77 minute frame exactly as read, least significant pulse in bit 0.
// Besides what is shown, it keeps the bits that tell a damaged frame from a sound one.
struct FrameFields {
    uint8_t minute_raw = 0;        // pulses 21-27, BCD
    uint8_t hour_raw = 0;          // pulses 29-34, BCD
    uint8_t day_raw = 0;           // pulses 36-41, BCD
    uint8_t weekday_raw = 0;       // pulses 42-44, 1 = Monday
    uint8_t month_raw = 0;         // pulses 45-49, BCD
    uint8_t year_raw = 0;          // pulses 50-57, BCD, year within the century
    uint8_t call_bit = 0;          // pulse 15
    uint8_t announcement_bit = 0;  // pulse 16, A1
    uint8_t summer_time_bit = 0;   // pulse 17, Z1: MESZ
    uint8_t start_bit = 0;         // pulse 0, always 0 when sound
    uint8_t winter_time_bit = 0;   // pulse 18, Z2: MEZ
    uint8_t leap_second_bit = 0;   // pulse 19, A2: a leap second at the end of the hour
    uint8_t time_start_bit = 0;    // pulse 20, S, always 1 when sound
    uint8_t minute_parity = 0;     // pulse 28, P1
    uint8_t hour_parity = 0;       // pulse 35, P2
    uint8_t date_parity = 0;       // pulse 58, P3
};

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
FrameFields frame_from_bits(const std::array<bool, dcf77::frame_pulses>& bits);

// The bits of the frame that describes utc_minute, where they follow from the time alone: the
// start bit, Z1, Z2, S, minute, hour, date and the three parities. -1 where they do not (the
// information bits, the call bit and both announcements).
std::array<int8_t, dcf77::frame_pulses> expected_frame_bits(int64_t utc_minute);
// A value as the frame's BCD carries it.
inline uint8_t to_bcd(int value) {
    return static_cast<uint8_t>((value / 10) << 4 | (value % 10));
}
