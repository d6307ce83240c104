/*
 * Both conversions count years from 1 March, which puts the leap day last, and split them into
 * eras of 400 years, or 146097 days.
 */
#pragma once
// Dates of the proleptic Gregorian calendar as day counts since 1970-01-01.
#include <cstdint>

struct CivilDate {
    int32_t year = 1970;
    int32_t month = 1;
    int32_t day = 1;
};

constexpr int64_t days_from_civil(int32_t y, int32_t m, int32_t d) {
    y -= m <= 2;
    // Division truncates toward zero, so negative years are shifted to round down: year -1 falls
    // in era -1.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 days separate 0000-03-01 from 1970-01-01; 2000-03-01 gives 5 * 146097 - 719468 =
    // 11017.
    return era * 146097 + doe - 719468;
}

constexpr CivilDate civil_from_days(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int32_t d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
    const int32_t m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int32_t>(yoe + era * 400 + (m <= 2)), m, d};
}

// 1 = Monday .. 7 = Sunday; 1970-01-01 was a Thursday.
constexpr int32_t weekday_from_days(int64_t z) {
    return static_cast<int32_t>(((z % 7 + 7 + 3) % 7) + 1);
}
