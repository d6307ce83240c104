/*
 * Turns a wall-clock setting into a UTC instant by listing the instants the setting can mean and
 * taking the one nearest to now. Both entry points split now into whole seconds for the calendar
 * work and a part below one second, build wall times, pass them through instants_for_wall and let
 * Nearest choose. Nothing is kept between calls apart from the Berlin rules that legal_time
 * caches.
 */
#include "clock_step.hpp"

#include <cstdlib>
#include <optional>
#include <vector>

#include "legal_time.hpp"

namespace {

constexpr int64_t us_per_second = 1'000'000;
constexpr int64_t seconds_per_day = 86400;

int64_t local_seconds_of(const CivilTime& t) {
    return days_from_civil(t.year, t.month, t.day) * seconds_per_day + int64_t{t.hour} * 3600 +
           int64_t{t.minute} * 60 + t.second;
}

// The UTC seconds a legal wall time can mean. A wall time in the spring gap has no instant of its
// own; it gets the one it would have had under the offset of before the gap, which lands the same
// distance past the gap's end.
std::vector<int64_t> instants_for_wall(const CivilTime& wall) {
    std::vector<int64_t> instants = berlin_utc_from_legal(wall);
    if (!instants.empty()) return instants;
    const int64_t local = local_seconds_of(wall);
    // berlin_next_change returns an instant later than its argument, or the largest int64_t when
    // there is none, so the loop moves on and ends.
    for (int64_t change = berlin_next_change(local - 2 * seconds_per_day);
         change <= local + 2 * seconds_per_day; change = berlin_next_change(change)) {
        int32_t before = berlin_utc_offset(change - 1);
        int32_t after = berlin_utc_offset(change);
        // The gap runs from change + before to change + after in local seconds. On 2026-03-29 the
        // change is at 01:00 UTC, so the gap is 02:00 to 03:00; 02:30 less the old 3600 s gives
        // 01:30 UTC.
        if (change + before <= local && local < change + after) {
            instants.push_back(local - before);
            break;
        }
    }
    return instants;
}

struct Nearest {
    int64_t now;
    std::optional<int64_t> best;

    void offer(int64_t candidate) {
        if (!best || std::llabs(candidate - now) < std::llabs(*best - now) ||
            (std::llabs(candidate - now) == std::llabs(*best - now) && candidate < *best)) {
            best = candidate;
        }
    }
};

}  // namespace

int64_t instant_for_set_time(int64_t now_utc_us, uint16_t hour, uint16_t minute, uint16_t second,
                             uint16_t hundredths) {
    const int64_t now_s = floor_div(now_utc_us, us_per_second);
    const CivilTime legal = berlin_legal_from_utc(now_s);
    const int64_t today = days_from_civil(legal.year, legal.month, legal.day);
    Nearest nearest{now_utc_us, std::nullopt};
    for (int64_t day = today - 1; day <= today + 1; ++day) {
        // Midnight of the day supplies year, month and day; the time fields are then overwritten.
        CivilTime wall = civil_from_seconds(day * seconds_per_day);
        wall.hour = hour;
        wall.minute = minute;
        wall.second = second;
        for (int64_t utc : instants_for_wall(wall)) {
            nearest.offer(utc * us_per_second + int64_t{hundredths} * 10'000);
        }
    }
    return nearest.best.value_or(now_utc_us);
}

int64_t instant_for_set_date(int64_t now_utc_us, uint16_t year, uint16_t month, uint16_t day) {
    const int64_t now_s = floor_div(now_utc_us, us_per_second);
    // floor_div rounds down, so this is 0 to 999999 before 1970 too.
    const int64_t fraction_us = now_utc_us - now_s * us_per_second;
    CivilTime wall = berlin_legal_from_utc(now_s);
    wall.year = year;
    wall.month = month;
    wall.day = day;
    Nearest nearest{now_utc_us, std::nullopt};
    for (int64_t utc : instants_for_wall(wall)) nearest.offer(utc * us_per_second + fraction_us);
    return nearest.best.value_or(now_utc_us);
}
