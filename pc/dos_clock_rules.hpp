#pragma once
// What the DOS set-time and set-date services accept. A refused value changes nothing.
#include <cstdint>

bool dos_time_valid(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths);
// Years 1980 to 2099, months 1 to 12, days as the month has them (29 February in leap years).
bool dos_date_valid(uint16_t year, uint16_t month, uint16_t day);
