// Which frames may set the clock: DCF77's own rules, and one minute after a sound frame.
#include "timesignal/frame_guard.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "frame_fixture.hpp"

namespace {

// Works from one frame that passes and damages a copy in one way per case, so a failure names the
// rule that let it through. The second table covers date ranges, where the parity has to be
// recomputed first.
TEST(FrameGuard, EveryBrokenRuleMakesAFrameUnsound) {
    const FrameFields good = sound_frame(1992, 12, 24, 4, 23, 59, false);
    // Without this, a base frame that is itself rejected would let the EXPECT_FALSE checks below
    // pass for the wrong reason.
    ASSERT_TRUE(frame_is_sound(good));
    const struct {
        const char* fault;
        std::function<void(FrameFields&)> damage;
    } cases[] = {
        {"start bit 1", [](FrameFields& f) { f.start_bit = 1; }},
        {"S 0", [](FrameFields& f) { f.time_start_bit = 0; }},
        {"Z1 and Z2 both", [](FrameFields& f) { f.summer_time_bit = 1; }},
        {"neither Z1 nor Z2", [](FrameFields& f) { f.winter_time_bit = 0; }},
        {"minute parity", [](FrameFields& f) { f.minute_parity ^= 1; }},
        {"hour parity", [](FrameFields& f) { f.hour_parity ^= 1; }},
        {"date parity", [](FrameFields& f) { f.date_parity ^= 1; }},
        {"a flipped date bit", [](FrameFields& f) { f.year_raw ^= 0x01; }},
        {"hour 1Bh",
         [](FrameFields& f) {
             // The low digit is 11, which BCD does not allow. The parity is recomputed so that
             // only the digit check can reject the frame.
             f.hour_raw = 0x1B;
             f.hour_parity = parity_of(0x1B);
         }},
        {"hour 24",
         [](FrameFields& f) {
             // Both digits are valid BCD here; only the limit of 23 rules the hour out.
             f.hour_raw = 0x24;
             f.hour_parity = parity_of(0x24);
         }},
        {"minute 60",
         [](FrameFields& f) {
             f.minute_raw = 0x60;
             // 0x60 has two bits set, so 0 is its correct even parity and the range check has to
             // catch it.
             f.minute_parity = 0;
         }},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, since the damage is written in place and would otherwise add
        // up.
        FrameFields f = good;
        c.damage(f);
        EXPECT_FALSE(frame_is_sound(f)) << c.fault;
    }
    // Date fields out of range, with the parity made right again.
    const struct {
        int day, weekday, month;
    } dates[] = {{0, 4, 12}, {32, 4, 12}, {24, 0, 12}, {24, 4, 0}, {24, 4, 13},
                 {30, 4, 2}, {31, 4, 4},  {29, 4, 2}};  // 1992 was a leap year, but the fixture's
                                                        // year 1993 not
    for (const auto& d : dates) {
        FrameFields f = sound_frame(1993, 1, 1, 1, 23, 59, false);
        f.day_raw = bcd(d.day);
        f.weekday_raw = static_cast<uint8_t>(d.weekday);
        f.month_raw = bcd(d.month);
        // One parity bit covers all four date fields, packed as day (6 bits), weekday (3), month
        // (5) and year (8), hence the shifts 6, 9 and 14. With a stale parity the frame would fail
        // on that and not on the range.
        f.date_parity = parity_of(f.day_raw | f.weekday_raw << 6 | f.month_raw << 9 |
                                  static_cast<uint32_t>(f.year_raw) << 14);
        EXPECT_FALSE(frame_is_sound(f)) << d.day << ' ' << d.weekday << ' ' << d.month;
    }
}

// Local times mislead at a zone change: 01:59 winter time is 00:59 UTC and 03:00 summer time is
// 01:00 UTC, one minute apart. In autumn 02:59 summer time and 02:00 winter time give the same
// pair.
TEST(FrameGuard, SetsOnlyOneMinuteAfterASoundFrameComparedInUtc) {
    const struct {
        FrameFields before, after;
        bool sets;
        const char* why;
    } cases[] = {
        {sound_frame(2026, 12, 24, 4, 23, 59, false), sound_frame(2026, 12, 25, 5, 0, 0, false),
         true, "midnight"},
        {sound_frame(1999, 12, 31, 5, 23, 59, false), sound_frame(2000, 1, 1, 6, 0, 0, false), true,
         "century"},
        {sound_frame(2027, 3, 28, 7, 1, 59, false), sound_frame(2027, 3, 28, 7, 3, 0, true), true,
         "into summer time"},
        {sound_frame(2027, 10, 31, 7, 2, 59, true), sound_frame(2027, 10, 31, 7, 2, 0, false), true,
         "out of summer time"},
        {sound_frame(2027, 10, 31, 7, 2, 59, false), sound_frame(2027, 10, 31, 7, 2, 0, false),
         false, "an hour back without a change of zone"},
        {sound_frame(2026, 6, 1, 1, 12, 0, true), sound_frame(2026, 6, 1, 1, 12, 2, true), false,
         "a minute missing"},
        {sound_frame(2026, 6, 1, 1, 12, 0, true), sound_frame(2026, 6, 1, 1, 12, 0, true), false,
         "the same minute"},
    };
    for (const auto& c : cases) {
        // The guard remembers earlier frames, so a shared one would carry the previous case into
        // this one.
        FrameGuard g;
        EXPECT_FALSE(frame_may_set_clock(g, c.before)) << c.why;  // nothing before it
        EXPECT_EQ(frame_may_set_clock(g, c.after), c.sets) << c.why;
    }

    // An unsound frame in between: neither it nor the next one sets the clock.
    FrameGuard g;
    FrameFields broken = sound_frame(2026, 6, 1, 1, 12, 1, true);
    broken.minute_parity ^= 1;
    EXPECT_FALSE(frame_may_set_clock(g, sound_frame(2026, 6, 1, 1, 12, 0, true)));
    EXPECT_FALSE(frame_may_set_clock(g, broken));
    EXPECT_FALSE(frame_may_set_clock(g, sound_frame(2026, 6, 1, 1, 12, 2, true)));
    // 12:02 was refused, yet being sound it counts as the predecessor of 12:03.
    EXPECT_TRUE(frame_may_set_clock(g, sound_frame(2026, 6, 1, 1, 12, 3, true)));
}

}  // namespace
