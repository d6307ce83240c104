#pragma once

// German legal time (MEZ/MESZ) read from the system's compiled zone file for Europe/Berlin.
// Every instant is a count of Unix seconds in UTC without leap seconds; nothing here reads the
// host's clock, so callers (and tests) pass the instants they care about.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/civil_date.hpp"  // days_from_civil, civil_from_days

struct CivilTime {
    int32_t year;
    int32_t month;
    int32_t day;
    int32_t hour;
    int32_t minute;
    int32_t second;
};

// Splits a second count of one zone-less scale (UTC or a local wall clock) into its fields.
CivilTime civil_from_seconds(int64_t s);
// 1 = Monday .. 7 = Sunday.
int32_t weekday_of(int32_t y, int32_t m, int32_t d);

// ---- Zone rules, generic so that a file can be checked against its own footer ----

struct TzLocalType {
    int32_t utoff;  // seconds east of UTC
    bool isdst;
};

enum class TzRuleForm : uint8_t {
    julian_no_leap,  // Jn: 1..365, 29 February never counted
    zero_based,      // n: 0..365, 29 February counted
    month_week_day,  // Mm.w.d: week 5 means the last such weekday of the month
};

struct TzRuleDate {
    TzRuleForm form;
    int32_t month;    // M form: 1..12
    int32_t week;     // M form: 1..5
    int32_t weekday;  // M form: 0 = Sunday .. 6 = Saturday
    int32_t day;      // J and n forms
    int32_t time;     // local seconds after midnight of that day (may be negative or past 24 h)
};

// A POSIX TZ string such as "CET-1CEST,M3.5.0,M10.5.0/3". The offsets are stored east-positive,
// i.e. with the sign flipped from how the string writes them.
struct TzPosixRule {
    TzLocalType std_type;
    bool has_dst;
    TzLocalType dst_type;
    TzRuleDate start;  // switch to dst_type, read on the standard-time wall clock
    TzRuleDate end;    // switch back to std_type, read on the daylight-time wall clock
};

struct TzZone {
    std::vector<int64_t> transition_times;      // ascending
    std::vector<TzLocalType> transition_types;  // the type in force from the matching time on
    TzLocalType initial_type;                   // before the first transition
    bool has_footer;
    TzPosixRule footer;  // answers for instants after the last transition
};

std::optional<TzPosixRule> parse_posix_tz(std::string_view text);
// TZif version 2 or later; the 32-bit block is skipped. Files carrying leap-second records are
// refused, because their transition times are not on the plain Unix scale used here.
std::optional<TzZone> parse_tzif(std::span<const uint8_t> bytes);
std::optional<TzZone> load_tzif_file(const std::string& path);
// A zone without explicit transitions, ruled by the footer alone.
TzZone zone_from_posix(const TzPosixRule& rule);

TzLocalType zone_local_type(const TzZone& zone, int64_t utc);
// First instant > utc at which the UTC offset differs from the one at utc; INT64_MAX if never.
int64_t zone_next_change(const TzZone& zone, int64_t utc);
// All UTC instants whose wall clock reads local_seconds, ascending (0, 1 or 2 of them).
std::vector<int64_t> zone_utc_from_local(const TzZone& zone, int64_t local_seconds);

// ---- Europe/Berlin ----

inline constexpr const char* berlin_default_tzif_path = "/usr/share/zoneinfo/Europe/Berlin";

// Chooses the zone file and drops the cached rules; the next query loads it again.
void berlin_set_tzif_path(const std::string& path);
// False when the file could not be read and the built-in rule of today's law stands in for it
// (right for 1996 onwards, wrong for earlier summers).
bool berlin_rules_from_file();

int32_t berlin_utc_offset(int64_t utc);  // 3600 or 7200
bool berlin_is_summer(int64_t utc);
int64_t berlin_next_change(int64_t utc);  // first instant > utc where the offset changes
CivilTime berlin_legal_from_utc(int64_t utc);
// All UTC instants whose legal time is exactly `legal`, ascending: none in the hour skipped in
// spring, two in the hour repeated in autumn, else one.
std::vector<int64_t> berlin_utc_from_legal(const CivilTime& legal);
