/*
 * Translates between the 59 bits of a minute frame and its groups, least significant bit first.
 * Reading walks the table frame_layout and stores raw values without checking them;
 * expected_frame_bits goes the other way, from a UTC minute to the bits that it determines, using
 * the summer time rule of dcf77.cpp.
 */
#include "station/dcf77_layout.hpp"

#include "calendar/civil_date.hpp"
#include "station/dcf77.hpp"

const std::array<FrameGroup, 17> frame_layout = {{
    {0, 1, &FrameFields::start_bit},
    {1, 14, nullptr},  // carry no time
    {15, 1, &FrameFields::call_bit},
    {16, 1, &FrameFields::announcement_bit},
    {17, 1, &FrameFields::summer_time_bit},
    {18, 1, &FrameFields::winter_time_bit},
    {19, 1, &FrameFields::leap_second_bit},
    {20, 1, &FrameFields::time_start_bit},
    {21, 7, &FrameFields::minute_raw},
    {28, 1, &FrameFields::minute_parity},
    {29, 6, &FrameFields::hour_raw},
    {35, 1, &FrameFields::hour_parity},
    {36, 6, &FrameFields::day_raw},
    {42, 3, &FrameFields::weekday_raw},
    {45, 5, &FrameFields::month_raw},
    {50, 8, &FrameFields::year_raw},
    {58, 1, &FrameFields::date_parity},
}};

namespace {

uint8_t group(const std::array<bool, 59>& bits, size_t first, size_t count) {
    uint8_t v = 0;
    for (size_t k = 0; k < count; ++k) {
        // Pulse first + k has weight 2^k; a byte suffices because the widest group stored has 8
        // pulses.
        if (bits[first + k]) v = static_cast<uint8_t>(v | (1u << k));
    }
    return v;
}

void put_bcd(std::array<int8_t, 59>& bits, size_t first, size_t width, int value) {
    // 37 becomes 0x37, sent as 1110110 in seven bits.
    const int bcd = to_bcd(value);
    for (size_t k = 0; k < width; ++k) bits[first + k] = static_cast<int8_t>((bcd >> k) & 1);
}

void put_parity(std::array<int8_t, 59>& bits, int first, int parity) {
    int ones = 0;
    // The data bits must be written before this runs, since a leftover -1 would spoil the count.
    // For minute 37 there are five ones, so the parity bit is 1.
    for (int k = first; k < parity; ++k) ones += bits[static_cast<size_t>(k)];
    bits[static_cast<size_t>(parity)] = static_cast<int8_t>(ones % 2);
}

}  // namespace

FrameFields frame_from_bits(const std::array<bool, dcf77::frame_pulses>& bits) {
    FrameFields f;
    for (const FrameGroup& g : frame_layout) {
        if (g.field) f.*g.field = group(bits, g.first_pulse, g.count);
    }
    return f;
}

std::array<int8_t, dcf77::frame_pulses> expected_frame_bits(int64_t utc_minute) {
    namespace p = frame_place;
    std::array<int8_t, 59> bits{};
    bits.fill(-1);
    const bool summer = german_summer_time(utc_minute);
    const int64_t local = utc_minute + dcf77::utc_offset_minutes(summer);
    const int64_t days = floor_div(local, 1440);
    // Minute of the local day, 0 to 1439. In winter 23:30 UTC gives 1410 + 60 = 1470: the next
    // day, minute 30.
    const auto in_day = static_cast<int>(local - days * 1440);
    const CivilDate date = civil_from_days(days);
    bits[p::start] = 0;
    bits[p::z1] = summer ? 1 : 0;
    bits[p::z2] = summer ? 0 : 1;
    bits[p::s] = 1;
    put_bcd(bits, p::minute, p::minute_bits, in_day % 60);
    put_parity(bits, p::minute, p::p1);
    put_bcd(bits, p::hour, p::hour_bits, in_day / 60);
    put_parity(bits, p::hour, p::p2);
    put_bcd(bits, p::day, p::day_bits, date.day);
    put_bcd(bits, p::weekday, p::weekday_bits, weekday_from_days(days));
    put_bcd(bits, p::month, p::month_bits, date.month);
    put_bcd(bits, p::year, p::year_bits, date.year % 100);
    // One parity covers day, weekday, month and year, pulses 36 to 57, so it comes after all four.
    put_parity(bits, p::day, p::p3);
    return bits;
}
