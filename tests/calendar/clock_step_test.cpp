/*
 * Checks how a clock that runs in UTC microseconds moves when somebody sets a legal time or a
 * legal date. Each table row gives the current instant, the numbers that are set and the instant
 * expected afterwards, and the last test feeds the result of the time step into the date step.
 * Legal time is one hour ahead of UTC in winter and two in summer, so the UTC columns read earlier
 * than the wall times they stand for.
 */
#include "calendar/clock_step.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "calendar/legal_time.hpp"

namespace {

constexpr int64_t us_per_second = 1'000'000;

// A UTC instant in microseconds.
int64_t utc_us(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi, int32_t s, int64_t us = 0) {
    return (days_from_civil(y, m, d) * 86400 + int64_t{h} * 3600 + int64_t{mi} * 60 + s) *
               us_per_second +
           us;
}

// Instants are compared as text so that a failure shows two readable times. The instant must not
// lie before 1970, because the division truncates towards zero and the remainder would turn
// negative.
std::string show_utc(int64_t t_us) {
    const CivilTime t = civil_from_seconds(t_us / us_per_second);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.%06lld UTC", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, static_cast<long long>(t_us % us_per_second));
    return buf;
}

}  // namespace

TEST(ClockStep, SetTimePicksTheNearestDayAndHour) {
    struct Row {
        const char* what;
        int64_t now;
        // hs counts hundredths of a second: 37 becomes 370'000 microseconds.
        uint16_t h, m, s, hs;
        int64_t expected;
    };
    // Of all instants that show the wanted wall time, the nearest to now is expected. At 21:59:58
    // UTC in June the wall shows 23:59:58, so 00:00 is two seconds ahead and not almost a day
    // back. At 10:00 UTC it is noon, both midnights are twelve hours away, and the earlier one
    // wins.
    const Row rows[] = {
        {"same day, hundredths replace the old fraction", utc_us(2027, 6, 15, 10, 0, 0, 500'000),
         12, 0, 5, 37, utc_us(2027, 6, 15, 10, 0, 5, 370'000)},
        {"midnight reached early lands on the new day", utc_us(2027, 6, 15, 21, 59, 58), 0, 0, 0, 0,
         utc_us(2027, 6, 15, 22, 0, 0)},
        {"a late clock is set back onto the old day", utc_us(2027, 6, 15, 22, 0, 1), 23, 59, 59, 0,
         utc_us(2027, 6, 15, 21, 59, 59)},
        {"yesterday evening is nearer than tonight", utc_us(2027, 6, 15, 9, 0, 0), 23, 30, 0, 0,
         utc_us(2027, 6, 14, 21, 30, 0)},
        {"exactly half a day either way: the earlier", utc_us(2027, 6, 15, 10, 0, 0), 0, 0, 0, 0,
         utc_us(2027, 6, 14, 22, 0, 0)},
        {"new year of the century's last year", utc_us(2099, 12, 31, 22, 59, 59), 0, 0, 0, 0,
         utc_us(2099, 12, 31, 23, 0, 0)},
        {"spring: 03:00 summer time follows 01:59:59", utc_us(2027, 3, 28, 0, 59, 59), 3, 0, 0, 0,
         utc_us(2027, 3, 28, 1, 0, 0)},
        {"spring: a skipped wall time reads as an hour later", utc_us(2027, 3, 28, 0, 59, 0), 2, 30,
         0, 0, utc_us(2027, 3, 28, 1, 30, 0)},
        {"autumn: 02:00 after 02:59:59 is the repeated hour", utc_us(2027, 10, 31, 0, 59, 59), 2, 0,
         0, 0, utc_us(2027, 10, 31, 1, 0, 0)},
        {"autumn: first pass of the hour stays in it", utc_us(2027, 10, 31, 0, 10, 0), 2, 11, 0, 0,
         utc_us(2027, 10, 31, 0, 11, 0)},
        {"autumn: second pass of the hour stays in it", utc_us(2027, 10, 31, 1, 10, 0), 2, 11, 0, 0,
         utc_us(2027, 10, 31, 1, 11, 0)},
        {"autumn, footer years", utc_us(2099, 10, 25, 0, 59, 59), 2, 0, 0, 0,
         utc_us(2099, 10, 25, 1, 0, 0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(show_utc(instant_for_set_time(r.now, r.h, r.m, r.s, r.hs)), show_utc(r.expected));
    }
}

TEST(ClockStep, SetDateKeepsTheLegalTimeOfDay) {
    struct Row {
        const char* what;
        int64_t now;
        uint16_t y, m, d;
        int64_t expected;
    };
    // The wall time stays and the UTC time shifts with the offset: 11:00 UTC on 27 March is 12:00
    // in winter time, and 12:00 on 29 March is 10:00 UTC. For a date whose hour occurs twice, the
    // pass with the offset in force at now is expected, so coming from winter gives the second
    // pass and coming from summer the first.
    const Row rows[] = {
        {"same zone, fraction kept", utc_us(2027, 6, 15, 10, 0, 0, 250'000), 2027, 6, 20,
         utc_us(2027, 6, 20, 10, 0, 0, 250'000)},
        {"unchanged date changes nothing", utc_us(2027, 6, 15, 10, 0, 0, 250'000), 2027, 6, 15,
         utc_us(2027, 6, 15, 10, 0, 0, 250'000)},
        {"into summer time", utc_us(2027, 3, 27, 11, 0, 0), 2027, 3, 29,
         utc_us(2027, 3, 29, 10, 0, 0)},
        {"back into summer time", utc_us(2027, 11, 2, 11, 0, 0), 2027, 10, 30,
         utc_us(2027, 10, 30, 10, 0, 0)},
        {"years apart", utc_us(2027, 1, 10, 11, 0, 0), 1992, 12, 24,
         utc_us(1992, 12, 24, 11, 0, 0)},
        {"footer years, into summer time", utc_us(2099, 3, 28, 11, 0, 0), 2099, 3, 30,
         utc_us(2099, 3, 30, 10, 0, 0)},
        {"repeated hour seen from the day after: its second pass", utc_us(2027, 11, 1, 1, 30, 0),
         2027, 10, 31, utc_us(2027, 10, 31, 1, 30, 0)},
        {"repeated hour seen from the day before: its first pass", utc_us(2027, 10, 30, 0, 30, 0),
         2027, 10, 31, utc_us(2027, 10, 31, 0, 30, 0)},
        {"inside the repeated hour, its own date: no jump", utc_us(2027, 10, 31, 0, 30, 0), 2027,
         10, 31, utc_us(2027, 10, 31, 0, 30, 0)},
        {"skipped hour: the wall time an hour later", utc_us(2027, 3, 27, 1, 30, 0, 7), 2027, 3, 28,
         utc_us(2027, 3, 28, 1, 30, 0, 7)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(show_utc(instant_for_set_date(r.now, r.y, r.m, r.d)), show_utc(r.expected));
    }
}

// A receiver sets the time first and the date second; between the two calls the clock must not
// stand a day off, and the date that follows must not move it again.
TEST(ClockStep, TimeThenDateAtMidnightNeverLeavesTheClockADayOff) {
    struct Row {
        int64_t now;
        uint16_t y, m, d;
        int64_t midnight;
    };
    // The clock is two seconds early, three seconds late, and three seconds early across a new
    // year. The late one already shows the new date and must go back, not forward to the next
    // midnight.
    const Row rows[] = {
        {utc_us(2027, 6, 15, 21, 59, 58), 2027, 6, 16, utc_us(2027, 6, 15, 22, 0, 0)},
        {utc_us(2027, 6, 15, 22, 0, 3), 2027, 6, 16, utc_us(2027, 6, 15, 22, 0, 0)},
        {utc_us(2027, 12, 31, 22, 59, 57), 2028, 1, 1, utc_us(2027, 12, 31, 23, 0, 0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(show_utc(r.now));
        const int64_t after_time = instant_for_set_time(r.now, 0, 0, 0, 0);
        EXPECT_EQ(show_utc(after_time), show_utc(r.midnight));
        // The date step starts from after_time, not from r.now. The legal date is already the
        // wanted one by then, so the result has to be the same midnight.
        EXPECT_EQ(show_utc(instant_for_set_date(after_time, r.y, r.m, r.d)), show_utc(r.midnight));
    }
}
