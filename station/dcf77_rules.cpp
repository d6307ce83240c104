/*
 * Checks the raw BCD fields of a DCF77 frame for parity, digits and range, and turns a frame that
 * passed into a UTC minute; the conversion repeats none of the checks.
 */
#include "station/dcf77_rules.hpp"

#include <bit>

#include "calendar/civil_date.hpp"
#include "station/dcf77.hpp"

namespace {

bool even_parity(uint32_t bits) {
    return std::popcount(bits) % 2 == 0;
}

bool bcd_digits_ok(uint8_t raw) {
    return (raw & 0x0F) <= 9 && (raw >> 4) <= 9;
}

int bcd_value(uint8_t raw) {
    return (raw >> 4) * 10 + (raw & 0x0F);
}

// The digit test is needed beside the range: 0x1A would read as 1 * 10 + 10 = 20 and pass as an
// hour.
bool bcd_in_range(uint8_t raw, int low, int high) {
    return bcd_digits_ok(raw) && bcd_value(raw) >= low && bcd_value(raw) <= high;
}

}  // namespace

uint16_t full_year(uint16_t two_digit_year) {
    return static_cast<uint16_t>(two_digit_year + (two_digit_year >= 80 ? 1900 : 2000));
}

bool frame_is_sound(const FrameFields& f) {
    // Day fills bits 0-5, weekday 6-8, month 9-13 and year 14-21, so the parity bit joins at 22.
    const uint32_t date_bits = f.day_raw | (f.weekday_raw << 6) | (f.month_raw << 9) |
                               (static_cast<uint32_t>(f.year_raw) << 14);
    // The month's length is tested last, so days_in_month() only gets a month from 1 to 12.
    return f.start_bit == 0 && f.time_start_bit == 1 &&
           (f.summer_time_bit ^ f.winter_time_bit) == 1 &&
           even_parity(f.minute_raw | (f.minute_parity << 7)) &&
           even_parity(f.hour_raw | (f.hour_parity << 6)) &&
           even_parity(date_bits | (static_cast<uint32_t>(f.date_parity) << 22)) &&
           bcd_in_range(f.minute_raw, 0, 59) && bcd_in_range(f.hour_raw, 0, 23) &&
           bcd_in_range(f.day_raw, 1, 31) && f.weekday_raw >= 1 && f.weekday_raw <= 7 &&
           bcd_in_range(f.month_raw, 1, 12) && bcd_digits_ok(f.year_raw) &&
           bcd_value(f.day_raw) <=
               days_in_month(full_year(static_cast<uint16_t>(bcd_value(f.year_raw))),
                             static_cast<uint16_t>(bcd_value(f.month_raw)));
}

int64_t frame_utc_minute(const FrameFields& f) {
    const int64_t days = days_from_civil(full_year(static_cast<uint16_t>(bcd_value(f.year_raw))),
                                         bcd_value(f.month_raw), bcd_value(f.day_raw));
    const int64_t offset = dcf77::utc_offset_minutes(f.summer_time_bit != 0);
    // Plain minute arithmetic crosses midnight by itself: 00:30 MESZ gives 30 - 120 = -90, 22:30
    // UTC the day before.
    return days * 1440 + int64_t{bcd_value(f.hour_raw)} * 60 + bcd_value(f.minute_raw) - offset;
}
