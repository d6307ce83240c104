// The minute display from a frame as read: time line, zone, date line, and the clock calls.
#include <gtest/gtest.h>

#include "frame_fixture.hpp"
#include "harness.hpp"
#include "timesignal/frame_guard.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

struct Shown {
    std::string time_line, date_line;
    std::vector<ClockCall> clock_log;
};

// Shows each frame in turn on a PC whose time line is row 5, as after a start on row 1.
Shown show(const std::vector<FrameFields>& frames, bool no_adjust = false) {
    SimPc pc;
    Zeitfang z;
    z.decoder.display_row = 5;
    z.decoder.no_adjust = no_adjust;
    run_on_sim(pc, [&frames, &z] {
        for (const FrameFields& f : frames) {
            z.frame = f;
            show_minute(z);
        }
    });
    return {pc.screen_row(5), pc.screen_row(6), pc.clock_log()};
}

TEST(ShowMinute, TimeLineAndGermanDateLine) {
    const Shown s = show({sound_frame(1992, 12, 24, 4, 23, 59, false)});
    EXPECT_EQ(s.time_line, "23:59:       MEZ");  // the seconds are the pulse reader's
    EXPECT_EQ(s.date_line, "Donnerstag, den 24. Dezember 1992");
}

TEST(ShowMinute, FieldsAreShownAsReadAndDecodedAsDecimal) {
    const struct {
        uint8_t month_raw, weekday_raw, hour_raw, year_raw, day_raw;
        const char* time_line;
        const char* date_line;
    } cases[] = {
        {0x10, 3, 0x08, 0x27, 0x05, "08:30:       MEZ", "Mittwoch, den 05. Oktober 2027"},
        {0x09, 1, 0x12, 0x81, 0x30, "12:30:       MEZ", "Montag, den 30. September 1981"},
        {0x03, 6, 0x1B, 0x79, 0x01, "1B:30:       MEZ", "Samstag, den 01. M\x84rz 2079"},
        {0x1A, 0, 0x00, 0xA0, 0x3F, "00:30:       MEZ", "???, den 3F. ??? 19A0"},
        // A year digit of A to F: the century still follows the raw byte's high half.
        {0x01, 4, 0x00, 0x8A, 0x01, "00:30:       MEZ", "Donnerstag, den 01. Januar 198A"},
        {0x01, 4, 0x00, 0x9F, 0x01, "00:30:       MEZ", "Donnerstag, den 01. Januar 199F"},
        {0x01, 4, 0x00, 0x7A, 0x01, "00:30:       MEZ", "Donnerstag, den 01. Januar 207A"},
        {0x13, 7, 0x23, 0x99, 0x31, "23:30:       MEZ", "Sonntag, den 31. ??? 1999"},
        {0x00, 2, 0x23, 0x00, 0x31, "23:30:       MEZ", "Dienstag, den 31. ??? 2000"},
    };
    for (const auto& c : cases) {
        FrameFields f = sound_frame(2026, 1, 1, 1, 0, 30, false);
        f.month_raw = c.month_raw;
        f.weekday_raw = c.weekday_raw;
        f.hour_raw = c.hour_raw;
        f.year_raw = c.year_raw;
        f.day_raw = c.day_raw;
        const Shown s = show({f});
        EXPECT_EQ(s.time_line, c.time_line);
        EXPECT_EQ(s.date_line, c.date_line);
    }
}

TEST(ShowMinute, ShorterZoneAndDateLeaveNothingOfTheLonger) {
    const Shown s =
        show({sound_frame(2027, 9, 29, 3, 12, 0, true), sound_frame(2027, 5, 1, 6, 12, 1, false)});
    EXPECT_EQ(s.time_line, "12:01:       MEZ");
    EXPECT_EQ(s.date_line, "Samstag, den 01. Mai 2027");
}

TEST(ShowMinute, SetsTimeAndDateFromAFrameThatFollowsASoundOne) {
    const std::vector<FrameFields> frames = {sound_frame(1992, 12, 24, 4, 23, 58, false),
                                             sound_frame(1992, 12, 24, 4, 23, 59, false)};
    const Shown s = show(frames);
    ASSERT_EQ(s.clock_log.size(), 2u);
    EXPECT_EQ(s.clock_log[0].kind, ClockCall::set_time);
    EXPECT_EQ(std::vector<uint16_t>(
                  {s.clock_log[0].a, s.clock_log[0].b, s.clock_log[0].c, s.clock_log[0].d}),
              std::vector<uint16_t>({23, 59, 0, 0}));
    EXPECT_EQ(std::vector<uint16_t>({s.clock_log[1].a, s.clock_log[1].b, s.clock_log[1].c}),
              std::vector<uint16_t>({1992, 12, 24}));
    EXPECT_TRUE(show(frames, true).clock_log.empty());
}

}  // namespace
