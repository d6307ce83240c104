#include "station/dcf77_frame.hpp"

#include <cstddef>

#include "calendar/legal_time.hpp"
#include "station/dcf77_layout.hpp"

namespace {

// Writes `value` as BCD, least significant bit first, into bits [first, first + width).
void put_bcd(Dcf77Frame& frame, size_t first, size_t width, int32_t value) {
    const uint32_t bcd = static_cast<uint32_t>((value / 10) << 4 | (value % 10));
    for (size_t i = 0; i < width; ++i) frame.bits[first + i] = (bcd >> i) & 1u;
}

// Sets the bit at `parity` so that bits [first, parity] hold an even number of ones.
void put_even_parity(Dcf77Frame& frame, size_t first, size_t parity) {
    uint8_t sum = 0;
    for (size_t i = first; i < parity; ++i) sum ^= frame.bits[i];
    frame.bits[parity] = sum;
}

}  // namespace

Dcf77Frame dcf77_frame_for(int64_t minute_utc, bool leap_second_announced) {
    const int64_t encoded = minute_utc + 60;
    const CivilTime legal = berlin_legal_from_utc(encoded);
    const bool summer = berlin_is_summer(encoded);
    // A1 runs through the 60 frames sent in the hour before the offset changes; the last of them
    // already encodes the first minute under the new offset.
    const bool change_ahead = berlin_next_change(minute_utc) - 3600 <= minute_utc;

    namespace p = frame_place;
    Dcf77Frame frame{};  // seconds 0..15 (start, weather and call bits, R) stay 0
    frame.bits[p::a1] = change_ahead ? 1 : 0;
    frame.bits[p::z1] = summer ? 1 : 0;
    frame.bits[p::z2] = summer ? 0 : 1;
    frame.bits[p::a2] = leap_second_announced ? 1 : 0;
    frame.bits[p::s] = 1;
    put_bcd(frame, p::minute, p::minute_bits, legal.minute);
    put_even_parity(frame, p::minute, p::p1);
    put_bcd(frame, p::hour, p::hour_bits, legal.hour);
    put_even_parity(frame, p::hour, p::p2);
    put_bcd(frame, p::day, p::day_bits, legal.day);
    put_bcd(frame, p::weekday, p::weekday_bits, weekday_of(legal.year, legal.month, legal.day));
    put_bcd(frame, p::month, p::month_bits, legal.month);
    put_bcd(frame, p::year, p::year_bits, legal.year % 100);
    put_even_parity(frame, p::day, p::p3);
    return frame;
}
