#pragma once
// Dates of the proleptic Gregorian calendar as day counts since 1970-01-01, and the division
// that counts days, minutes or seconds back from an instant before 1970 as well as after it.
#include <chrono>
#include <cstdint>

struct CivilDate {
    int32_t year = 1970;
    int32_t month = 1;
    int32_t day = 1;
};

// a / b rounded towards minus infinity (b > 0): -1 us is in the second before the epoch.
constexpr int64_t floor_div(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

constexpr bool is_leap_year(int32_t year) {
    return std::chrono::year{year}.is_leap();
}

// 28 to 31; 0 for a month that is not 1 to 12, so that no day is in it.
constexpr int32_t days_in_month(int32_t year, int32_t month) {
    using namespace std::chrono;
    if (month < 1 || month > 12) return 0;
    const year_month_day_last last{
        std::chrono::year{year}, month_day_last{std::chrono::month{static_cast<unsigned>(month)}}};
    return static_cast<int32_t>(static_cast<unsigned>(last.day()));
}

constexpr int64_t days_from_civil(int32_t y, int32_t m, int32_t d) {
    using namespace std::chrono;
    const sys_days days{
        year_month_day{year{y}, month{static_cast<unsigned>(m)}, day{static_cast<unsigned>(d)}}};
    return days.time_since_epoch().count();
}

constexpr CivilDate civil_from_days(int64_t z) {
    using namespace std::chrono;
    const year_month_day date{sys_days{days{z}}};
    return {static_cast<int32_t>(date.year()),
            static_cast<int32_t>(static_cast<unsigned>(date.month())),
            static_cast<int32_t>(static_cast<unsigned>(date.day()))};
}

// 1 = Monday .. 7 = Sunday.
constexpr int32_t weekday_from_days(int64_t z) {
    using namespace std::chrono;
    return static_cast<int32_t>(weekday{sys_days{days{z}}}.iso_encoding());
}
