// pcsim's statistics judge every minute of a run at its first second, from the time row alone:
// right, wrong, an old minute left standing, or none; and count the settings more than 20 ms off.
#include "pcsim/run_stats.hpp"

#include <gtest/gtest.h>

#include "calendar/civil_date.hpp"
#include "platform/platform.hpp"
#include "receiver_harness.hpp"

namespace {

struct MinuteCase {
    const char* what;
    const char* start;
    const char* args;
    std::function<void(PcsimOptions&)> signal;
    MinuteTally expected;
    uint32_t settings_off;
};

TEST(RunStats, EachMinuteIsJudgedFromTheTimeRowAtItsFirstSecond) {
    const std::vector<MinuteCase> cases = {
        // The first minute begins before anything can be known.
        {"clean, /FILTER", "2026-12-24 12:00:00", "1 /FILTER", {}, {10, 9, 0, 0, 1}, 0},
        // The plain receiver sets the clock 150 ms late, every time.
        {"clean, plain", "2026-12-24 12:00:00", "1", {}, {10, 7, 0, 0, 3}, 6},
        // Started half a minute in: ten minutes begin in the run all the same.
        {"half a minute in", "2026-12-24 12:00:30", "1 /FILTER", {}, {10, 9, 0, 0, 1}, 0},
        // After the inserted second each minute begins a second later in the run.
        {"a leap second",
         "2017-01-01 00:56:00",
         "1 /FILTER",
         [](PcsimOptions& o) {
             o.leap_second_minute =
                 days_from_civil(2016, 12, 31) * 86400 + int64_t{23 * 3600 + 59 * 60};
         },
         {10, 9, 0, 0, 1},
         0},
        // A fade: the minute read before it is shown, then none while the count runs on.
        {"stuck low from 300 s",
         "2026-12-24 12:00:00",
         "1 /FILTER",
         [](PcsimOptions& o) {
             o.reception.stuck_level = false;
             o.reception.stuck_at = seconds(300);
         },
         {10, 5, 0, 0, 5},
         0},
        // A lost pulse puts the plain count out of step: the minute of its frame is not shown.
        {"a lost pulse, plain",
         "2026-12-24 12:00:00",
         "1",
         [](PcsimOptions& o) { o.reception.lose = {seconds(200.5)}; },
         {10, 6, 0, 0, 4},
         4},
        // A bit turned over is shown as read: the minute's units (bit 21) of 12:04.
        {"a bit turned over, plain",
         "2026-12-24 12:00:00",
         "1",
         [](PcsimOptions& o) {
             o.reception.flips = {{seconds(200), {21}}};
         },
         {10, 6, 1, 0, 3},
         4},
    };
    for (const MinuteCase& c : cases) {
        SCOPED_TRACE(c.what);
        PcsimOptions o = receiver_options(c.start, 600, c.args);
        if (c.signal) c.signal(o);
        const RunStats st = run_with_stats(o, c.args);
        EXPECT_EQ(st.each_minute.judged, c.expected.judged);
        EXPECT_EQ(st.each_minute.right, c.expected.right);
        EXPECT_EQ(st.each_minute.wrong, c.expected.wrong);
        EXPECT_EQ(st.each_minute.stale, c.expected.stale);
        EXPECT_EQ(st.each_minute.not_shown, c.expected.not_shown);
        EXPECT_EQ(st.settings_off, c.settings_off);
    }
}

TEST(RunStats, AReplayIsJudgedWithinTheRecordingOnly) {
    // Capture c (176 s) holds three minute marks; past its end the truth tells nothing. The PC's
    // clock is right at its start.
    PcsimOptions o = receiver_options("2012-01-10 00:02:47", 600, "1 /FILTER");
    o.replay = std::string(TEST_DATA_DIR) + "/recordings/dcf1-2012-01-10-c.edges";
    const RunStats st = run_with_stats(o, "1 /FILTER");
    EXPECT_EQ(st.each_minute.judged, 3u);
    EXPECT_EQ(st.each_minute.right, 2u);
    EXPECT_EQ(st.each_minute.not_shown, 1u);
}

}  // namespace

namespace {

// A program that puts a minute up on the time row 0.1 s into 12:01 and takes it down again
// half a second later, then counts on: a receiver whose lock moved just after it showed a time.
void shows_then_takes_down(const char* minute_put_up) {
    delay_ms(60'100);
    console_goto(1, 5);
    console_write(BoundedText(minute_put_up));
    console_goto(1, 6);
    console_write(BoundedText("Donnerstag, den 24. Dezember 2026"));
    delay_ms(500);
    console_goto(1, 5);
    console_write(BoundedText("      00 Uhr"));
    console_clear_eol();
    delay_ms(1'400);
    console_goto(7, 5);
    console_write(BoundedText("02"));
    delay_ms(5'000);
}

}  // namespace

TEST(RunStats, AMinuteTakenDownBeforeTheNextCountIsJudgedAsItStood) {
    const struct {
        const char* shown;
        uint32_t right, wrong;
    } cases[] = {{"12:01:00 Uhr MEZ", 1, 0}, {"12:05:00 Uhr MEZ", 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        PcsimRun sim;
        ASSERT_EQ(set_up_pc(receiver_options("2026-12-24 12:00:00", 70, "1"), 0, sim).refusal(),
                  "");
        StatsCollector collector;
        collector.attach(sim);
        run_program(
            sim.pc, [&c] { shows_then_takes_down(c.shown); }, "1");
        const RunStats st = collector.finish(sim);
        EXPECT_EQ(st.minutes_right, c.right);
        EXPECT_EQ(st.minutes_wrong, c.wrong);
        // At the end of its first second the row holds no minute.
        EXPECT_EQ(st.each_minute.right, 0u);
        EXPECT_EQ(st.each_minute.wrong, c.wrong);
    }
}

namespace {

// A program that names the rise of each of the first ten seconds to the time daemon, polling
// the line once at a chosen moment after the rise, and naming some second wrongly.
struct Naming {
    int late_ms[11] = {};   // the poll that sees the rise of second k, this late
    int named_on[11] = {};  // seconds named after the right one
};

void names_seconds(const Naming& naming) {
    // Started at 12:00:00 MEZ: virtual second k is 11:00:k UTC.
    const int64_t minute = (days_from_civil(2026, 12, 24) * 86400 + int64_t{11} * 3600) / 60;
    int at_ms = 0;
    auto until = [&at_ms](int ms) {
        delay_ms(static_cast<uint32_t>(ms - at_ms));
        at_ms = ms;
    };
    until(500);
    port_in(lpt1_status);  // low between pulses
    for (int k = 1; k <= 10; ++k) {
        until(k * 1000 + naming.late_ms[k]);
        port_in(lpt1_status);
        second_edge_seen(line_last_change(), minute, static_cast<uint8_t>(k + naming.named_on[k]),
                         0);
        until(k * 1000 + 400);
        port_in(lpt1_status);
    }
}

}  // namespace

TEST(RunStats, EachSampleIsJudgedAgainstTheTrueStartOfTheSecondItNames) {
    Naming naming;
    naming.late_ms[2] = 19;  // within 20 ms
    naming.late_ms[3] = 25;
    naming.named_on[5] = 1;  // a second on: a whole second off
    PcsimRun sim;
    set_up_or_throw(receiver_options("2026-12-24 12:00:00", 15, "1"), sim);
    StatsCollector collector;
    collector.attach(sim);
    run_program(
        sim.pc, [&naming] { names_seconds(naming); }, "1");
    const RunStats st = collector.finish(sim);
    EXPECT_EQ(st.samples_judged, 10u);
    EXPECT_EQ(st.samples_off, 2u);
    EXPECT_NEAR(st.sample_error_ms.max, 1000, 0.5);
}

TEST(RunStats, SamplesOfTheFilterAgainstTheTruth) {
    struct Case {
        const char* what;
        const char* start;
        std::function<void(PcsimOptions&)> signal;
        double p50_from, p50_to;  // ms
    };
    const Case cases[] = {
        {"clean", "2026-12-24 12:00:00", {}, 0, 1},
        // Every second after the inserted one begins a second later in the run.
        {"a leap second", "2017-01-01 00:56:00",
         [](PcsimOptions& o) {
             o.leap_second_minute =
                 days_from_civil(2016, 12, 31) * 86400 + int64_t{23 * 3600 + 59 * 60};
         },
         0, 1},
        // Upside down the pulse begins where the wire falls, and the sample carries that edge.
        {"inverted", "2026-12-24 12:00:00", [](PcsimOptions& o) { o.invert = true; }, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PcsimOptions o = receiver_options(c.start, 600, "1 /FILTER");
        if (c.signal) c.signal(o);
        const RunStats st = run_with_stats(o, "1 /FILTER");
        EXPECT_GT(st.samples_judged, 300u);
        EXPECT_EQ(st.samples_off, 0u);
        EXPECT_GE(st.sample_error_ms.p50, c.p50_from);
        EXPECT_LE(st.sample_error_ms.p50, c.p50_to);
    }
    // A recording's seconds stand where the line through its rises puts them: its module's rises
    // wander some 5 ms about it, and those that wander furthest give no sample.
    PcsimOptions o = receiver_options("2012-01-10 00:00:00", 600, "1 /FILTER");
    o.replay = std::string(TEST_DATA_DIR) + "/recordings/dcf1-2012-01-10-a.edges";
    const RunStats st = run_with_stats(o, "1 /FILTER");
    EXPECT_GT(st.samples_judged, 240u);
    EXPECT_LT(st.sample_error_ms.p50, 8);
    EXPECT_EQ(st.samples_off, 0u);
}

TEST(RunStats, AFadedLineIsWatched) {
    // A fade low of three minutes from 300 s: 80 and 100 s into it no pulse has come for a
    // minute and more, and a right minute comes back after it.
    PcsimOptions o = receiver_options("2026-12-24 12:00:00", 900, "1 /FILTER");
    o.reception.fades = {{seconds(300), seconds(480), false}};
    const RunStats st = run_with_stats(o, "1 /FILTER");
    EXPECT_EQ(st.watched, RunStats::Watched::fade);
    EXPECT_GE(st.probes[0].at, seconds(380));
    EXPECT_LT(st.probes[0].at, seconds(380.01));
    EXPECT_GE(st.probes[1].at, seconds(400));
    EXPECT_LE(st.probes[1].screen_sure, 1);
    EXPECT_EQ(st.probes[1].screen_time_known >= 0, true);
    EXPECT_GT(st.first_right_after_watched_s, 0);
    EXPECT_LT(st.first_right_after_watched_s, 300);
    EXPECT_GT(st.first_right_s, 0);
    EXPECT_LT(st.first_right_s, st.first_right_after_watched_s + 480);
    EXPECT_GT(st.first_sample_s, 0);
}
