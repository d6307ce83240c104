/*
 * Range checks without side effects; the year is tested first, so days_in_month is asked only
 * about 1980 to 2099.
 */
#include "dos_clock_rules.hpp"

#include "calendar/civil_date.hpp"

bool dos_time_valid(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths) {
    return hour < 24 && minute < 60 && second < 60 && hundredths < 100;
}

bool dos_date_valid(uint16_t year, uint16_t month, uint16_t day) {
    return year >= 1980 && year <= 2099 && day >= 1 && day <= days_in_month(year, month);
}
