/*
 * Range checks for clock times and for dates from 1980 to 2099, down to the month's real length.
 */
#include "dos_clock_rules.hpp"

bool dos_time_valid(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {
    return hour < 24 && minute < 60 && second < 60 && hundredths < 100;
}

uint16_t days_in_month(uint16_t year, uint16_t month) {
    static constexpr uint16_t lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Zero days for a month out of range makes dos_date_valid refuse any day in it.
    if (month < 1 || month > 12) return 0;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month - 1];
}

bool dos_date_valid(uint16_t year, uint16_t month, uint16_t day) {
    return year >= 1980 && year <= 2099 && day >= 1 && day <= days_in_month(year, month);
}
