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
    std::vector<MinuteShown> told;  // what the receiver told the platform it showed
};

// Shows each frame in turn on a PC whose time line is row 5, as after a start on row 1.
Shown show(const std::vector<FrameFields>& frames, bool no_adjust = false) {
    SimPc pc;
    Zeitfang z;
    z.decoder.display_row = 5;
    z.decoder.no_adjust = no_adjust;
    std::vector<MinuteShown> told;
    pc.on_minute_shown = [&told](SimPc&, const MinuteShown& m) { told.push_back(m); };
    run_on_sim(pc, [&frames, &z] {
        for (const FrameFields& f : frames) {
            z.frame = f;
            show_minute(z);
        }
    });
    return {pc.screen_row(5), pc.screen_row(6), pc.clock_log(), told};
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
        // Minute 30 and the zone MEZ stay from this frame in every case; the other fields are
        // overwritten below.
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
    // The September date is 32 characters long and the May date 25, so seven old characters would
    // remain if the row were not cleared; likewise the Z of MESZ.
    const Shown s =
        show({sound_frame(2027, 9, 29, 3, 12, 0, true), sound_frame(2027, 5, 1, 6, 12, 1, false)});
    EXPECT_EQ(s.time_line, "12:01:       MEZ");
    EXPECT_EQ(s.date_line, "Samstag, den 01. Mai 2027");
}

TEST(ShowMinute, SetsTimeAndDateFromAFrameThatFollowsASoundOne) {
    const std::vector<FrameFields> frames = {sound_frame(1992, 12, 24, 4, 23, 58, false),
                                             sound_frame(1992, 12, 24, 4, 23, 59, false)};
    const Shown s = show(frames);
    // Two calls, not four: the 23:58 frame has no predecessor and sets nothing, the 23:59 frame
    // sets time and then date.
    ASSERT_EQ(s.clock_log.size(), 2u);
    EXPECT_EQ(s.clock_log[0].kind, ClockCall::set_time);
    EXPECT_EQ(std::vector<uint16_t>(
                  {s.clock_log[0].a, s.clock_log[0].b, s.clock_log[0].c, s.clock_log[0].d}),
              std::vector<uint16_t>({23, 59, 0, 0}));
    // The date call gets the full year 1992, not the two digits that the frame carries.
    EXPECT_EQ(std::vector<uint16_t>({s.clock_log[1].a, s.clock_log[1].b, s.clock_log[1].c}),
              std::vector<uint16_t>({1992, 12, 24}));
    // The same frames set the clock above, so the empty log is due to no_adjust alone.
    EXPECT_TRUE(show(frames, true).clock_log.empty());
}

// Whoever watches the receiver hears each minute as its two lines show it, with the minute it
// names where they name a real one, and whether the clock may be set from it.
TEST(ShowMinute, TellsTheMinuteItShows) {
    const auto frame_with = [](uint8_t hour_raw, uint8_t day_raw, uint8_t month_raw) {
        FrameFields f = sound_frame(2027, 3, 1, 1, 1, 30, false);
        f.hour_raw = hour_raw;
        f.day_raw = day_raw;
        f.month_raw = month_raw;
        return f;
    };
    const struct {
        FrameFields f;
        const char* text;
        std::optional<int64_t> utc_s;
    } cases[] = {
        {sound_frame(1992, 12, 24, 4, 23, 59, false),
         "23:59 Uhr MEZ, Donnerstag, den 24. Dezember 1992", 725237940},
        {sound_frame(2026, 3, 29, 7, 3, 0, true), "03:00 Uhr MESZ, Sonntag, den 29. M\x84rz 2026",
         1774746000},
        {sound_frame(2027, 1, 1, 5, 0, 0, false), "00:00 Uhr MEZ, Freitag, den 01. Januar 2027",
         1798758000},  // 23:00 UTC the day before
        {frame_with(0x2A, 0x01, 0x03), "2A:30 Uhr MEZ, Montag, den 01. M\x84rz 2027", std::nullopt},
        {frame_with(0x24, 0x01, 0x03), "24:30 Uhr MEZ, Montag, den 01. M\x84rz 2027", std::nullopt},
        {frame_with(0x01, 0x29, 0x02), "01:30 Uhr MEZ, Montag, den 29. Februar 2027", std::nullopt},
        {frame_with(0x01, 0x01, 0x13), "01:30 Uhr MEZ, Montag, den 01. ??? 2027", std::nullopt},
    };
    for (const auto& c : cases) {
        const Shown s = show({c.f});
        ASSERT_EQ(s.told.size(), 1u) << c.text;
        EXPECT_EQ(s.told[0].text, BoundedText(c.text));
        EXPECT_EQ(s.told[0].utc_minute ? std::optional<int64_t>(*s.told[0].utc_minute * 60)
                                       : std::nullopt,
                  c.utc_s)
            << c.text;
        EXPECT_EQ(s.told[0].summer_time, c.f.summer_time_bit != 0) << c.text;
        EXPECT_FALSE(s.told[0].may_set_clock) << c.text;  // a first frame sets nothing
    }
    // The second of two frames a minute apart may set the clock, with /NOADJUST too (which
    // only keeps it from being set).
    const std::vector<FrameFields> two = {sound_frame(1992, 12, 24, 4, 23, 58, false),
                                          sound_frame(1992, 12, 24, 4, 23, 59, false)};
    for (const bool no_adjust : {false, true}) {
        const Shown s = show(two, no_adjust);
        ASSERT_EQ(s.told.size(), 2u);
        EXPECT_FALSE(s.told[0].may_set_clock);
        EXPECT_TRUE(s.told[1].may_set_clock);
    }
}

}  // namespace
