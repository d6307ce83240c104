/*
 * Works out the German summer time and leap second rules by integer arithmetic on UTC minutes.
 */
#include "station/dcf77.hpp"

#include "calendar/civil_date.hpp"

namespace {

int64_t last_sunday(int32_t year, int32_t month) {  // in days since 1970
    const int64_t last = days_from_civil(year, month, 31);
    // Sunday's remainder is 0; if the 31st is a Wednesday (3), the 28th results. Valid only for
    // months of 31 days.
    return last - weekday_from_days(last) % 7;
}

}  // namespace

bool german_summer_time(int64_t utc_minute) {
    const int32_t year = civil_from_days(floor_div(utc_minute, 1440)).year;
    const int64_t begins = last_sunday(year, 3) * 1440 + 60;
    const int64_t ends = last_sunday(year, 10) * 1440 + 60;
    return utc_minute >= begins && utc_minute < ends;
}

bool leap_second_can_end(int64_t utc_minute) {
    const int64_t next = utc_minute + 1;
    return next % 1440 == 0 && civil_from_days(floor_div(next, 1440)).day == 1;
}

bool leap_second_can_end_hour(int64_t utc_minute) {
    // Moves to the hour's last minute first.
    return leap_second_can_end(floor_div(utc_minute, 60) * 60 + 59);
}
