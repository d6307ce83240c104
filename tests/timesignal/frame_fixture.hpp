/*
 * Packs a date and time into BCD fields, then counts the three parity bits from the packed values,
 * so a test that changes a field afterwards must renew its parity itself.
 */
#pragma once
// A sound DCF77 frame as read_frames stores it, for tests that start from the frame.
#include <bit>
#include <cstdint>

#include "timesignal/decoder_state.hpp"

inline uint8_t bcd(int v) {
    return static_cast<uint8_t>((v / 10) << 4 | (v % 10));
}
inline uint8_t parity_of(uint32_t bits) {
    return static_cast<uint8_t>(std::popcount(bits) & 1);
}

inline FrameFields sound_frame(int year, int month, int day, int weekday, int hour, int minute,
                               bool summer) {
    FrameFields f;
    f.minute_raw = bcd(minute);
    f.hour_raw = bcd(hour);
    f.day_raw = bcd(day);
    f.weekday_raw = static_cast<uint8_t>(weekday);
    f.month_raw = bcd(month);
    f.year_raw = bcd(year % 100);
    f.summer_time_bit = summer;
    f.winter_time_bit = !summer;
    f.start_bit = 0;
    f.time_start_bit = 1;
    f.minute_parity = parity_of(f.minute_raw);
    f.hour_parity = parity_of(f.hour_raw);
    // Day fills bits 0-5, weekday 6-8, month 9-13 and year 14-21: nothing overlaps, so no set bit
    // drops out of the count.
    f.date_parity = parity_of(f.day_raw | f.weekday_raw << 6 | f.month_raw << 9 |
                              static_cast<uint32_t>(f.year_raw) << 14);
    return f;
}
