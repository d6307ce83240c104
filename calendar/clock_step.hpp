#pragma once

// The PC programs set the time of day and the date separately, both in German legal time, while
// the Linux system clock counts UTC. These turn one such setting into the new system instant.
// Instants are microseconds since the Unix epoch, UTC. Inputs are assumed already checked against
// the DOS rules (hour 0-23, ..., year 1980-2099, day valid for the month).
//
// Where a wall time exists twice (the autumn hour) or on several nearby days, the candidate
// nearest to now wins, the earlier one on a tie. Where it does not exist at all (the spring hour)
// it is read with the offset in force before the skip, so 02:30 becomes 03:30 summer time.

#include <cstdint>

// The legal time of day becomes hour:minute:second.hundredths; the legal date becomes whichever
// of today, yesterday and tomorrow puts the instant nearest to now, so that a receiver setting
// 00:00:00 while the clock still reads 23:59:58 lands on the new day.
int64_t instant_for_set_time(int64_t now_utc_us, uint16_t hour, uint16_t minute, uint16_t second,
                             uint16_t hundredths);

// The legal date becomes year-month-day; the legal time of day, down to the microsecond, stays.
int64_t instant_for_set_date(int64_t now_utc_us, uint16_t year, uint16_t month, uint16_t day);
