/*
 * Tests legal time from the bottom up: first the calendar arithmetic, then the POSIX rule strings,
 * then TZif files, and at last the Berlin functions that rest on them. Instants are UTC seconds
 * since 1970 throughout. TZif input is mostly built in memory, so damaged files can be made by
 * changing one field of a valid sketch, while tests that need the system's zone file skip
 * themselves when it cannot be read. The Berlin functions share one process-wide file path, which
 * the fixture puts back after each test.
 */
#include "calendar/legal_time.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

// Expected instants come from days_from_civil, which is itself under test, so a failure in the
// calendar tests should be looked at before the later ones.
int64_t utc(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi, int32_t s = 0) {
    return days_from_civil(y, m, d) * 86400 + int64_t{h} * 3600 + int64_t{mi} * 60 + s;
}

std::string show(const CivilTime& t) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return buf;
}

}  // namespace

// ---- calendar ----

TEST(CivilCalendar, KnownDays) {
    struct Row {
        int32_t y, m, d;
        int64_t days;
        // Weekdays run from 1 for Monday to 7 for Sunday, unlike the POSIX rules below, where
        // Sunday is 0.
        int32_t weekday;
    };
    // The rows sit where leap rules and signs matter: 1600 and 2000 have a 29 February, and days
    // before 1970 are negative.
    const Row rows[] = {
        {1970, 1, 1, 0, 4},     {1969, 12, 31, -1, 3},   {2000, 2, 29, 11016, 2},
        {2000, 3, 1, 11017, 3}, {1900, 3, 1, -25508, 4}, {1600, 2, 29, -135081, 2},
        {1980, 1, 1, 3652, 2},  {2027, 3, 28, 20905, 7}, {2099, 12, 31, 47481, 4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.y << "-" << r.m << "-" << r.d);
        EXPECT_EQ(days_from_civil(r.y, r.m, r.d), r.days);
        EXPECT_EQ(weekday_of(r.y, r.m, r.d), r.weekday);
        EXPECT_EQ(show(civil_from_seconds(r.days * 86400)),
                  show(CivilTime{r.y, r.m, r.d, 0, 0, 0}));
    }
    // One second before the epoch belongs to the previous day, so the split into days must round
    // down; truncation towards zero would give day 0 with a negative time.
    EXPECT_EQ(show(civil_from_seconds(-1)), "1969-12-31 23:59:59");
    // 20905 days of 86400 seconds plus 3600 make 1806195600.
    EXPECT_EQ(show(civil_from_seconds(1806195600)), "2027-03-28 01:00:00");
}

TEST(CivilCalendar, EveryDayFrom1899To2101RoundTripsAndFollowsItsPredecessor) {
    // Begins with the last second of 31 December 1898, so that the first day of the loop has a
    // real predecessor to be compared with.
    CivilTime prev = civil_from_seconds(days_from_civil(1899, 1, 1) * 86400 - 1);
    int32_t prev_weekday = weekday_of(prev.year, prev.month, prev.day);
    for (int64_t day = days_from_civil(1899, 1, 1); day <= days_from_civil(2101, 12, 31); ++day) {
        // The last second of the day is used because an error in the day boundary would push it
        // into the next date.
        const CivilTime last = civil_from_seconds(day * 86400 + 86399);
        ASSERT_EQ(days_from_civil(last.year, last.month, last.day), day) << show(last);
        ASSERT_EQ(last.hour * 3600 + last.minute * 60 + last.second, 86399);
        // A date may follow its predecessor in two ways only: the next day of the same month, or
        // day 1 of the next month. After December, 12 % 12 + 1 gives January, and the year must
        // grow by one.
        const bool next_in_month =
            last.year == prev.year && last.month == prev.month && last.day == prev.day + 1;
        const bool first_of_month = last.day == 1 && (last.month == prev.month % 12 + 1) &&
                                    last.year == prev.year + (prev.month == 12 ? 1 : 0);
        ASSERT_TRUE(next_in_month || first_of_month) << show(prev) << " -> " << show(last);
        const int32_t weekday = weekday_of(last.year, last.month, last.day);
        // Sunday wraps round: 7 % 7 + 1 is 1, Monday.
        ASSERT_EQ(weekday, prev_weekday % 7 + 1) << show(last);
        prev = last;
        prev_weekday = weekday;
    }
}

// ---- POSIX TZ strings ----

TEST(PosixTz, ParsesOffsetsNamesAndRuleForms) {
    auto berlin = parse_posix_tz("CET-1CEST,M3.5.0,M10.5.0/3");
    ASSERT_TRUE(berlin);
    // POSIX counts offsets positive to the west, so the sign turns over: CET-1 is 3600 seconds
    // east. CEST names no offset and gets the default of one hour more than standard time.
    EXPECT_EQ(berlin->std_type.utoff, 3600);
    EXPECT_FALSE(berlin->std_type.isdst);
    ASSERT_TRUE(berlin->has_dst);
    EXPECT_EQ(berlin->dst_type.utoff, 7200);
    EXPECT_TRUE(berlin->dst_type.isdst);
    EXPECT_EQ(berlin->start.form, TzRuleForm::month_week_day);
    EXPECT_EQ(berlin->start.month, 3);
    // Week 5 means the last such weekday of the month, even when there are only four.
    EXPECT_EQ(berlin->start.week, 5);
    EXPECT_EQ(berlin->start.weekday, 0);
    EXPECT_EQ(berlin->start.time, 2 * 3600);  // the default switch time
    EXPECT_EQ(berlin->end.month, 10);
    EXPECT_EQ(berlin->end.time, 3 * 3600);

    // Angle brackets allow digits and signs in a name; without them +0330 could not be told from
    // the offset that follows.
    auto quoted = parse_posix_tz("<+0330>-3:30");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->std_type.utoff, 3 * 3600 + 1800);
    EXPECT_FALSE(quoted->has_dst);

    // Covers the less common forms: an explicit summer offset with minutes, a switch time before
    // midnight and one beyond 24 hours. J60 counts from 1 and leaves out 29 February, while the
    // plain 300 counts from 0 and includes it.
    auto west = parse_posix_tz("EST5EDT4:30,J60/-1:30,300/26:00:05");
    ASSERT_TRUE(west);
    EXPECT_EQ(west->std_type.utoff, -5 * 3600);
    EXPECT_EQ(west->dst_type.utoff, -(4 * 3600 + 1800));
    EXPECT_EQ(west->start.form, TzRuleForm::julian_no_leap);
    EXPECT_EQ(west->start.day, 60);
    EXPECT_EQ(west->start.time, -5400);
    EXPECT_EQ(west->end.form, TzRuleForm::zero_based);
    EXPECT_EQ(west->end.day, 300);
    EXPECT_EQ(west->end.time, 26 * 3600 + 5);
}

TEST(PosixTz, RefusesMalformedStrings) {
    // Each string breaks one rule: a name under three letters, a missing or too large offset, an
    // open bracket, a summer name without both rules, a month, week, weekday or day out of range,
    // trailing text, or minute 60. J0 is refused because J days start at 1, and 366 because plain
    // days end at 365.
    for (const char* text :
         {"", "CE-1", "CET", "CET-", "CET-25", "<CE-1", "CET-1CEST", "CET-1CEST,M3.5.0",
          "CET-1CEST,M13.5.0,M10.5.0", "CET-1CEST,M3.6.0,M10.5.0", "CET-1CEST,M3.5.7,M10.5.0",
          "CET-1CEST,M3.0.0,M10.5.0", "CET-1CEST,J0,J300", "CET-1CEST,366,300",
          "CET-1CEST,M3.5.0,M10.5.0/3x", "CET-1CEST,M3.5.0,M10.5.0/1:60"}) {
        EXPECT_FALSE(parse_posix_tz(text)) << text;
    }
}

TEST(PosixTz, RuleDatesLandOnTheRightDays) {
    struct Row {
        const char* rule;
        int64_t from;
        int64_t expected_change;
    };
    // AAA0 puts standard time at UTC, so for the AAA0BBB rows the expected instant is the rule's
    // own local time. In the last row summer ends on 4 April at 03:00 by summer time, eleven hours
    // ahead, which is 16:00 UTC on 3 April.
    const Row rows[] = {
        // 2028 is a leap year: Jn never counts 29 February, n does.
        {"AAA0BBB,J60/0,J300", utc(2028, 1, 1, 0, 0), utc(2028, 3, 1, 0, 0)},
        {"AAA0BBB,59/0,300", utc(2028, 1, 1, 0, 0), utc(2028, 2, 29, 0, 0)},
        {"AAA0BBB,J60/0,J300", utc(2027, 1, 1, 0, 0), utc(2027, 3, 1, 0, 0)},
        // A 24:00 start is midnight at the end of that day, a negative one the evening before.
        {"AAA0BBB,M3.5.0/24,M10.5.0", utc(2027, 1, 1, 0, 0), utc(2027, 3, 29, 0, 0)},
        {"AAA0BBB,M3.5.0/-1,M10.5.0", utc(2027, 1, 1, 0, 0), utc(2027, 3, 27, 23, 0)},
        // Week 1 of a month beginning on its weekday, week 5 of a month with only four.
        {"AAA0BBB,M3.1.1/0,M10.5.0", utc(2027, 1, 1, 0, 0), utc(2027, 3, 1, 0, 0)},
        {"AAA0BBB,M2.5.0/0,M10.5.0", utc(2027, 1, 1, 0, 0), utc(2027, 2, 28, 0, 0)},
        // Southern hemisphere: summer spans the new year, and it ends in April.
        {"AEST-10AEDT,M10.1.0,M4.1.0/3", utc(2027, 1, 1, 0, 0), utc(2027, 4, 3, 16, 0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rule);
        auto rule = parse_posix_tz(r.rule);
        ASSERT_TRUE(rule);
        const TzZone zone = zone_from_posix(*rule);
        EXPECT_EQ(zone_next_change(zone, r.from), r.expected_change);
    }
    const TzZone sydney = zone_from_posix(*parse_posix_tz("AEST-10AEDT,M10.1.0,M4.1.0/3"));
    // January lies after the October start and before the April end, so summer has to be
    // recognised although its start date comes later in the year than its end.
    EXPECT_EQ(zone_local_type(sydney, utc(2027, 1, 15, 0, 0)).utoff, 11 * 3600);
    EXPECT_EQ(zone_local_type(sydney, utc(2027, 7, 15, 0, 0)).utoff, 10 * 3600);
    // The largest int64_t is the answer when no change follows.
    EXPECT_EQ(zone_next_change(zone_from_posix(*parse_posix_tz("UTC0")), 0),
              std::numeric_limits<int64_t>::max());
    // A summer that ends the instant it begins changes no offset, so it is no change.
    EXPECT_EQ(zone_next_change(zone_from_posix(*parse_posix_tz("AAA-2BBB,M2.5.0,M2.5.0/3")), 0),
              std::numeric_limits<int64_t>::max());
}

// ---- TZif ----

namespace {

// TZif stores numbers with the highest byte first. Negative values arrive already converted to
// unsigned, so their two's complement bits are written as they are.
void put_be(std::vector<uint8_t>& out, uint64_t v, int width) {
    for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// The contents of the 64-bit block that build_tzif writes. Nothing here is checked for
// consistency, which lets the tests write files with wrong order, counts or indices.
struct TzifSketch {
    char version = '2';
    uint32_t leapcnt = 0;
    std::vector<int64_t> times;
    // One entry for each of times: the position in types of the type that begins then.
    std::vector<uint8_t> indices;
    std::vector<std::pair<int32_t, bool>> types;
    std::string footer;
};

// Writes the 44-byte header: magic, version, 15 reserved bytes and six counts in the order the
// format fixes. The first two, for the UT and standard-time indicators, stay zero, so no such data
// may follow.
void put_header(std::vector<uint8_t>& out, const TzifSketch& s, uint32_t charcnt) {
    out.insert(out.end(), {'T', 'Z', 'i', 'f', static_cast<uint8_t>(s.version)});
    out.insert(out.end(), 15, 0);
    for (uint64_t count : {uint64_t{0}, uint64_t{0}, uint64_t{s.leapcnt}, uint64_t{s.times.size()},
                           uint64_t{s.types.size()}, uint64_t{charcnt}}) {
        put_be(out, count, 4);
    }
}

// A file with an empty version-1 block, as zic writes it for slim output, then the real data.
std::vector<uint8_t> build_tzif(const TzifSketch& s) {
    std::vector<uint8_t> out;
    TzifSketch v1;
    v1.version = s.version;
    // Even an otherwise empty block needs one type and one abbreviation byte, since the format
    // does not allow zero for either count.
    v1.types = {{0, false}};
    put_header(out, v1, 1);
    // Six bytes are the type record (four of offset, the summer flag, the abbreviation index) and
    // the seventh is the NUL of an empty abbreviation. A reader must skip exactly these to reach
    // the second header.
    out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0});  // one type, one abbreviation byte
    // The 4 must match the abbreviation bytes written below, CET and its NUL.
    put_header(out, s, 4);
    for (int64_t t : s.times) put_be(out, static_cast<uint64_t>(t), 8);
    out.insert(out.end(), s.indices.begin(), s.indices.end());
    for (auto [utoff, isdst] : s.types) {
        put_be(out, static_cast<uint32_t>(utoff), 4);
        out.push_back(isdst ? 1 : 0);
        // Every type points at abbreviation 0, so summer is called CET too; the tests look at
        // offset and flag only.
        out.push_back(0);
    }
    out.insert(out.end(), {'C', 'E', 'T', 0});
    // A leap-second record in a 64-bit block has 12 bytes: an 8-byte time and a 4-byte correction.
    for (uint32_t i = 0; i < s.leapcnt; ++i) out.insert(out.end(), 12, 0);
    // The footer stands between two newlines, and both are written even when it is empty.
    out.push_back('\n');
    out.insert(out.end(), s.footer.begin(), s.footer.end());
    out.push_back('\n');
    return out;
}

// The smallest valid Berlin file: one summer, 1996, and a footer for everything after it. Most
// damaged files below start as a copy of this one.
TzifSketch slim_berlin() {
    TzifSketch s;
    s.types = {{3600, false}, {7200, true}};
    s.times = {utc(1996, 3, 31, 1, 0), utc(1996, 10, 27, 1, 0)};
    s.indices = {1, 0};
    s.footer = "CET-1CEST,M3.5.0,M10.5.0/3";
    return s;
}

}  // namespace

TEST(Tzif, SlimFileHandsOverToItsFooterAfterTheLastTransition) {
    auto zone = parse_tzif(build_tzif(slim_berlin()));
    ASSERT_TRUE(zone);
    ASSERT_TRUE(zone->has_footer);
    EXPECT_EQ(zone_local_type(*zone, utc(1996, 1, 1, 0, 0)).utoff, 3600);  // type 0 before
    EXPECT_EQ(zone_local_type(*zone, utc(1996, 6, 1, 0, 0)).utoff, 7200);
    EXPECT_EQ(zone_next_change(*zone, utc(1996, 6, 1, 0, 0)), utc(1996, 10, 27, 1, 0));
    // Asked at the very last transition, the file has no later entry, so this answer must come
    // from the footer: 02:00 winter time on 30 March 1997.
    EXPECT_EQ(zone_next_change(*zone, utc(1996, 10, 27, 1, 0)), utc(1997, 3, 30, 1, 0));
    EXPECT_EQ(zone_local_type(*zone, utc(2027, 3, 28, 0, 59, 59)).utoff, 3600);
    EXPECT_TRUE(zone_local_type(*zone, utc(2027, 3, 28, 1, 0)).isdst);

    TzifSketch frozen = slim_berlin();
    frozen.footer.clear();  // no rule: the last transition's type holds for ever
    auto fixed = parse_tzif(build_tzif(frozen));
    ASSERT_TRUE(fixed);
    // In July, a summer offset here would mean that a rule was applied although the footer is
    // empty.
    EXPECT_EQ(zone_local_type(*fixed, utc(2027, 7, 1, 0, 0)).utoff, 3600);
    EXPECT_EQ(zone_next_change(*fixed, utc(1996, 10, 27, 1, 0)),
              std::numeric_limits<int64_t>::max());
}

TEST(Tzif, RefusesDamagedOrUnsuitableFiles) {
    const std::vector<uint8_t> good = build_tzif(slim_berlin());
    // Tries every length short of the full file, from zero bytes up to the one that lacks only the
    // closing newline, so each bounds check in the parser is reached.
    for (size_t n = 0; n < good.size(); ++n) {
        EXPECT_FALSE(parse_tzif(std::span(good).first(n))) << "prefix of " << n << " bytes";
    }
    TzifSketch s = slim_berlin();
    s.version = '\0';  // version 1 has no 64-bit block and no footer
    EXPECT_FALSE(parse_tzif(build_tzif(s)));
    s = slim_berlin();
    s.leapcnt = 1;  // leap-second files count TAI-like seconds
    EXPECT_FALSE(parse_tzif(build_tzif(s)));
    s = slim_berlin();
    // Only types 0 and 1 exist, so index 2 points past the end of the table.
    s.indices = {1, 2};
    EXPECT_FALSE(parse_tzif(build_tzif(s)));
    s = slim_berlin();
    // Transition times must ascend, and swapping the two breaks that.
    s.times = {s.times[1], s.times[0]};
    EXPECT_FALSE(parse_tzif(build_tzif(s)));
    s = slim_berlin();
    // The footer names a summer time but gives no rules, which parse_posix_tz refuses too; the
    // whole file is refused with it.
    s.footer = "CET-1CEST";
    EXPECT_FALSE(parse_tzif(build_tzif(s)));
    std::vector<uint8_t> bad_magic = good;
    bad_magic[0] = 'X';
    EXPECT_FALSE(parse_tzif(bad_magic));
}

TEST(Tzif, SystemFileAgreesWithItsOwnFooterFrom1997To2100) {
    auto file = load_tzif_file(berlin_default_tzif_path);
    if (!file) GTEST_SKIP() << "no readable " << berlin_default_tzif_path;
    ASSERT_TRUE(file->has_footer);
    // Drops the transition table, so the same dates are computed from the rule alone.
    const TzZone footer_only = zone_from_posix(file->footer);
    int changes = 0;
    // The two zones are walked separately, each from its own last result. A mismatch stops the
    // test at once, as the positions after it could no longer be compared.
    for (int64_t a = utc(1997, 1, 1, 0, 0), b = a; a < utc(2100, 1, 1, 0, 0); ++changes) {
        a = zone_next_change(*file, a);
        b = zone_next_change(footer_only, b);
        ASSERT_EQ(a, b) << show(civil_from_seconds(a));
        ASSERT_EQ(zone_local_type(*file, a).utoff, zone_local_type(footer_only, b).utoff);
        ASSERT_EQ(zone_local_type(*file, a).isdst, zone_local_type(footer_only, b).isdst);
    }
    // 103 years with two changes each make 206, and one more step leaves the loop in March 2100.
    EXPECT_EQ(changes, 2 * (2100 - 1997) + 1);  // the last step lands in 2100
}

// ---- Europe/Berlin ----

class BerlinZone : public testing::Test {
  protected:
    // Runs after a failed test as well, so a path set by one test cannot reach the next.
    void TearDown() override { berlin_set_tzif_path(berlin_default_tzif_path); }
};

TEST_F(BerlinZone, OffsetAroundTheChangesOfTodaysRule) {
    struct Row {
        int64_t utc;
        int32_t offset;
    };
    // Most rows pair the last second before a change with the change itself. They have to hold
    // with the zone file and with the built-in rule alike, so this test needs no skip.
    const Row rows[] = {
        {utc(2027, 1, 15, 12, 0), 3600}, {utc(2027, 3, 28, 0, 59, 59), 3600},
        {utc(2027, 3, 28, 1, 0), 7200},  {utc(2027, 10, 31, 0, 59, 59), 7200},
        {utc(2027, 10, 31, 1, 0), 3600}, {utc(2038, 3, 28, 0, 59, 59), 3600},
        {utc(2038, 3, 28, 1, 0), 7200},  {utc(2079, 3, 26, 0, 59, 59), 3600},
        {utc(2079, 3, 26, 1, 0), 7200},  {utc(2079, 10, 29, 0, 59, 59), 7200},
        {utc(2079, 10, 29, 1, 0), 3600}, {utc(2099, 3, 29, 0, 59, 59), 3600},
        {utc(2099, 3, 29, 1, 0), 7200},  {utc(2099, 10, 25, 0, 59, 59), 7200},
        {utc(2099, 10, 25, 1, 0), 3600}, {utc(2099, 12, 31, 23, 59, 59), 3600},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(show(civil_from_seconds(r.utc)) + " UTC");
        EXPECT_EQ(berlin_utc_offset(r.utc), r.offset);
        EXPECT_EQ(berlin_is_summer(r.utc), r.offset == 7200);
    }
}

TEST_F(BerlinZone, SummersBefore1996FollowTheFile) {
    // Earlier law than today's footer knows: only the zone file can answer.
    if (!berlin_rules_from_file()) GTEST_SKIP() << "no readable " << berlin_default_tzif_path;
    // Until 1995 summer time ended on the last Sunday of September.
    EXPECT_EQ(berlin_utc_offset(utc(1992, 3, 29, 0, 59, 59)), 3600);
    EXPECT_EQ(berlin_utc_offset(utc(1992, 3, 29, 1, 0)), 7200);
    EXPECT_EQ(berlin_utc_offset(utc(1992, 9, 27, 0, 59, 59)), 7200);
    EXPECT_EQ(berlin_utc_offset(utc(1992, 9, 27, 1, 0)), 3600);
    EXPECT_EQ(berlin_next_change(utc(1992, 6, 1, 0, 0)), utc(1992, 9, 27, 1, 0));
    // Under today's rule a change would still follow on 29 October 1995; the file knows that
    // summer was already over.
    EXPECT_EQ(berlin_next_change(utc(1995, 10, 1, 0, 0)), utc(1996, 3, 31, 1, 0));
}

TEST_F(BerlinZone, NextChange) {
    struct Row {
        int64_t from;
        int64_t expected;
    };
    // The row that starts one second before a change and the row that starts on it differ: the
    // first returns that change, the second the one after it.
    const Row rows[] = {
        {utc(2027, 1, 1, 0, 0), utc(2027, 3, 28, 1, 0)},
        {utc(2027, 3, 28, 0, 59, 59), utc(2027, 3, 28, 1, 0)},
        {utc(2027, 3, 28, 1, 0), utc(2027, 10, 31, 1, 0)},  // strictly after
        {utc(2027, 10, 31, 1, 0), utc(2028, 3, 26, 1, 0)},
        {utc(2037, 10, 25, 1, 0), utc(2038, 3, 28, 1, 0)},  // past the fat file's last entry
        {utc(2078, 12, 31, 23, 59, 59), utc(2079, 3, 26, 1, 0)},
        {utc(2099, 6, 1, 0, 0), utc(2099, 10, 25, 1, 0)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(show(civil_from_seconds(r.from)) + " UTC");
        EXPECT_EQ(berlin_next_change(r.from), r.expected);
    }
}

TEST_F(BerlinZone, LegalFromUtc) {
    struct Row {
        int64_t utc;
        const char* legal;
    };
    // Two of the instants, an hour apart, both read 02:30 on 31 October. The way back is therefore
    // ambiguous, and berlin_utc_from_legal returns a list.
    const Row rows[] = {
        {utc(2027, 3, 28, 0, 59, 59), "2027-03-28 01:59:59"},
        {utc(2027, 3, 28, 1, 0), "2027-03-28 03:00:00"},
        {utc(2027, 10, 31, 0, 30), "2027-10-31 02:30:00"},
        {utc(2027, 10, 31, 1, 30), "2027-10-31 02:30:00"},
        {utc(2027, 6, 30, 22, 0), "2027-07-01 00:00:00"},
        {utc(2099, 12, 31, 22, 59, 59), "2099-12-31 23:59:59"},
        {utc(2099, 12, 31, 23, 0), "2100-01-01 00:00:00"},
    };
    for (const Row& r : rows) EXPECT_EQ(show(berlin_legal_from_utc(r.utc)), r.legal);
}

TEST_F(BerlinZone, UtcFromLegalFindsNoneOneOrTwoInstants) {
    struct Row {
        CivilTime legal;
        // Vectors compare in order, so two instants are expected with the earlier, summer-time one
        // first.
        std::vector<int64_t> expected;
    };
    const Row rows[] = {
        {{2027, 3, 28, 1, 59, 59}, {utc(2027, 3, 28, 0, 59, 59)}},
        {{2027, 3, 28, 2, 0, 0}, {}},
        {{2027, 3, 28, 2, 59, 59}, {}},
        {{2027, 3, 28, 3, 0, 0}, {utc(2027, 3, 28, 1, 0)}},
        {{2027, 10, 31, 1, 59, 59}, {utc(2027, 10, 30, 23, 59, 59)}},
        {{2027, 10, 31, 2, 0, 0}, {utc(2027, 10, 31, 0, 0), utc(2027, 10, 31, 1, 0)}},
        {{2027, 10, 31, 2, 59, 59}, {utc(2027, 10, 31, 0, 59, 59), utc(2027, 10, 31, 1, 59, 59)}},
        {{2027, 10, 31, 3, 0, 0}, {utc(2027, 10, 31, 2, 0)}},
        {{2079, 3, 26, 2, 30, 0}, {}},
        {{2099, 10, 25, 2, 15, 0}, {utc(2099, 10, 25, 0, 15), utc(2099, 10, 25, 1, 15)}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(show(r.legal));
        EXPECT_EQ(berlin_utc_from_legal(r.legal), r.expected);
    }
}

TEST_F(BerlinZone, EveryQuarterHourOf2027MapsBackToItself) {
    for (int64_t t = utc(2027, 1, 1, 0, 0); t < utc(2028, 1, 1, 0, 0); t += 900) {
        // In the repeated hour the list holds two instants, so the test asks whether t is among
        // them and not whether it is the only one.
        const std::vector<int64_t> back = berlin_utc_from_legal(berlin_legal_from_utc(t));
        ASSERT_NE(std::find(back.begin(), back.end(), t), back.end())
            << show(civil_from_seconds(t));
    }
}

TEST_F(BerlinZone, UnreadableFileFallsBackToTodaysRule) {
    // Changing the path must take effect for the calls that follow, even if rules from another
    // file have been used before.
    berlin_set_tzif_path("/nonexistent/zoneinfo/Europe/Berlin");
    EXPECT_FALSE(berlin_rules_from_file());
    EXPECT_EQ(berlin_utc_offset(utc(2027, 3, 28, 0, 59, 59)), 3600);
    EXPECT_EQ(berlin_utc_offset(utc(2027, 3, 28, 1, 0)), 7200);
    EXPECT_EQ(berlin_next_change(utc(2027, 3, 28, 1, 0)), utc(2027, 10, 31, 1, 0));
    berlin_set_tzif_path(berlin_default_tzif_path);
    // Going back to the default path must bring its rules back. The comparison with a direct load
    // also holds on a system without a zone file, where both sides are false.
    EXPECT_EQ(berlin_rules_from_file(), load_tzif_file(berlin_default_tzif_path).has_value());
}
