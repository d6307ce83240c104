// /FILTER: short spikes are no pulses, and the minute gap puts the count right again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>

#include "platform/sim/pc_devices.hpp"
#include "receiver_harness.hpp"

namespace {

// 12:00:30.5 MESZ: the search ends at 12:02:00 (89.5 s), minute m after it starts at 89.5 + 60 m.
constexpr double first_mark = 89.5;
const char* const start = "2026-06-01 12:00:30.5";

std::string minute_line(int minute_of_day) {
    char text[32];
    std::snprintf(text, sizeof text, "%02d:%02d:00 Uhr MESZ", minute_of_day / 60 % 24,
                  minute_of_day % 60);
    return text;
}

// Which of the minutes 1..n after the search showed their own time at their pulse 0.
std::vector<bool> shown_right(const ReceiverRun& run, int n) {
    std::vector<bool> right;
    for (int m = 1; m <= n; ++m) {
        right.push_back(run.time_line_at(first_mark + 60 * m + 0.5) ==
                        minute_line(12 * 60 + 2 + m));
    }
    return right;
}

// The clean signal with extra highs put in by hand.
ReceiverRun with_extra_highs(PcsimOptions o, std::vector<std::pair<double, double>> highs) {
    return run_receiver(o, [&](PcsimRun& sim) {
        sim.line->generate_to(o.until.value_or(0) + 10 * us_per_second);
        std::vector<Edge> edges = sim.line->edges();
        for (const auto& [at_s, length_s] : highs) {
            const VirtualTime at = seconds(at_s);
            auto where =
                std::find_if(edges.begin(), edges.end(), [at](const Edge& e) { return e.at > at; });
            where = edges.insert(where, {at, true});
            edges.insert(where + 1, {seconds(at_s + length_s), false});
        }
        attach_pc_devices(sim.pc, std::make_shared<EdgeLine>(false, edges), nullptr);
    });
}

TEST(Filter, SpikesOfUpTo30MsAnywhereChangeNothing) {
    // In the gap, between pulses, right after a pulse, just before one, and across a rise.
    std::vector<std::pair<double, double>> spikes;
    for (int m = 0; m < 4; ++m) {
        const double minute = first_mark + 60 * m;
        for (double at : {59.3, 59.9, 3.5, 7.21, 12.97, 20.4, 33.6, 45.05}) {
            spikes.push_back({minute + at, 0.003 + 0.027 * (at - static_cast<int>(at))});
        }
    }
    spikes.push_back({10, 0.02});  // before the first mark, too
    const ReceiverRun clean = run_receiver(receiver_options(start, 330, "1 /FILTER"));
    const ReceiverRun spiked = with_extra_highs(receiver_options(start, 330, "1 /FILTER"), spikes);
    EXPECT_EQ(shown_right(clean, 4), std::vector<bool>(4, true));
    EXPECT_EQ(shown_right(spiked, 4), std::vector<bool>(4, true));
    // The time and the date as on a clean line; only the quality rows below see the spikes.
    const auto rows_to_date = [](const RunResult& r) {
        return std::vector<std::string>(r.rows.begin(), r.rows.begin() + 8);
    };
    EXPECT_EQ(rows_to_date(clean.result), rows_to_date(spiked.result));
    EXPECT_NE(clean.result.row(8), spiked.result.row(8));
    ASSERT_EQ(spiked.result.clock_log.size(), clean.result.clock_log.size());
    ASSERT_GE(spiked.result.clock_log.size(), 6u);
    for (size_t i = 0; i < clean.result.clock_log.size(); ++i) {
        const ClockCall &a = clean.result.clock_log[i], &b = spiked.result.clock_log[i];
        EXPECT_EQ(std::vector<int>({a.a, a.b, a.c, a.d}), std::vector<int>({b.a, b.b, b.c, b.d}));
        EXPECT_NEAR(static_cast<double>(a.at), static_cast<double>(b.at), 150'000);
    }

    // Without the filter the first spike puts the count out of step for good.
    const ReceiverRun unfiltered = with_extra_highs(receiver_options(start, 330, "1"), spikes);
    EXPECT_EQ(shown_right(unfiltered, 4), std::vector<bool>(4, false));
    EXPECT_TRUE(unfiltered.result.clock_log.empty());
}

TEST(Filter, ALostOrAnExtraPulseCostsNoMinute) {
    // A pulse lost in the minute that starts at 12:03 (read from 149.5 s): the lock knows where
    // its second lay, and the frame's parity or the minute before it tell its bit.
    PcsimOptions lose = receiver_options(start, 390, "1 /FILTER");
    lose.reception.lose = {seconds(first_mark + 60 + 20.5)};
    const ReceiverRun lost = run_receiver(lose);
    EXPECT_EQ(shown_right(lost, 5), std::vector<bool>(5, true));
    // The count goes on after the second without a pulse.
    EXPECT_EQ(count_on(lost.time_line_at(first_mark + 60 + 22.5)), "22");
    EXPECT_EQ(count_on(lost.time_line_at(first_mark + 60 + 30.5)), "30");
    // The first minute shown is 12:02, read before the first mark: it sets the clock at 12:03.
    ASSERT_FALSE(lost.result.clock_log.empty());
    EXPECT_EQ(lost.result.clock_log[0].b, 3);

    // An extra pulse of 100 ms between two seconds is no second of the lock's.
    const ReceiverRun extra = with_extra_highs(receiver_options(start, 390, "1 /FILTER"),
                                               {{first_mark + 60 + 20.5, 0.1}});
    EXPECT_EQ(shown_right(extra, 5), std::vector<bool>(5, true));

    // One in the mark itself: the mark stands on the minutes before, and no minute is lost.
    const ReceiverRun in_mark =
        with_extra_highs(receiver_options(start, 390, "1 /FILTER"), {{first_mark + 60 + 59, 0.1}});
    EXPECT_EQ(shown_right(in_mark, 5), std::vector<bool>(5, true));
}

TEST(Filter, ALeapSecondIsReadAsSuch) {
    // A leap second at the end of June 2026, 23:59 UTC: the search ends at 01:58:00 MESZ, and
    // from 02:00 on the minutes start a second later.
    PcsimOptions leap = receiver_options("2026-07-01 01:56:30.5", 400, "1 /FILTER");
    leap.leap_second_minute = days_from_civil(2026, 6, 30) * 86400 + int64_t{23 * 3600 + 59 * 60};
    const ReceiverRun run = run_receiver(leap);
    std::vector<bool> right;
    for (int m = 1; m <= 5; ++m) {
        const double at = first_mark + 60 * m + (m >= 2 ? 1 : 0) + 0.5;
        right.push_back(run.time_line_at(at) == minute_line(1 * 60 + 58 + m));
    }
    EXPECT_EQ(right, std::vector<bool>(5, true));
    // The inserted second is counted as 59, the mark after it shows no count.
    EXPECT_EQ(count_on(run.time_line_at(first_mark + 60 + 59.5)), "59");
    EXPECT_EQ(count_on(run.time_line_at(first_mark + 60 + 60.5)), "59");
}

TEST(Filter, A2WithoutALeapSecondMovesNothing) {
    // A2 through an hour, and no second inserted: at the end of an ordinary UTC hour no leap
    // second can fall, and at the end of June's last one the gap comes in second 59 as ever.
    // The minutes begin on time throughout and every sample names its own second.
    const struct {
        const char* start;
        int searched;  // the minute of the day the search ends at
    } cases[] = {{"2026-06-15 12:56:30.5", 12 * 60 + 58}, {"2026-07-01 01:56:30.5", 1 * 60 + 58}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        PcsimOptions o = receiver_options(c.start, 400, "1 /FILTER");
        o.reception.leap_warnings = {{0, seconds(3600)}};
        const ReceiverRun run = run_receiver(o);
        std::vector<bool> right;
        for (int m = 1; m <= 5; ++m) {
            right.push_back(run.time_line_at(first_mark + 60 * m + 0.5) ==
                            minute_line(c.searched + m));
        }
        EXPECT_EQ(right, std::vector<bool>(5, true));
        const RunStats st = run_with_stats(o, "1 /FILTER");
        EXPECT_GT(st.samples_judged, 200u);
        EXPECT_EQ(st.samples_off, 0u);
        EXPECT_EQ(st.minutes_wrong, 0u);
        EXPECT_LE(st.worst_setting_error_s, 0.020);
    }
}

TEST(Filter, TheFirstMinuteIsShownOncePulses21To58AndTheMarkAreRead) {
    const struct {
        const char* start;
        double mark;   // the first mark after the start
        double shown;  // the first minute shown, at a mark
        const char* minute;
    } cases[] = {
        // Pulse 58 and the mark: the count begins at once, the first minute a minute later.
        {"2026-06-01 12:00:57.95", 2.05, 62.05, "12:02:00 Uhr MESZ"},
        {"2026-06-01 12:00:00.95", 59.05, 59.05, "12:01:00 Uhr MESZ"},
        // Pulse 21 rises 0.5 s after the start: read before the lock is taken, and kept.
        {"2026-06-01 12:00:20.5", 39.5, 39.5, "12:01:00 Uhr MESZ"},
        // Pulses 21 and 22 missed: the next minute.
        {"2026-06-01 12:00:22.5", 37.5, 97.5, "12:02:00 Uhr MESZ"},
    };
    for (const auto& c : cases) {
        const ReceiverRun run =
            with_extra_highs(receiver_options(c.start, c.shown + 0.5, "1 /FILTER"),
                             {{c.mark - 1.5, 0.02}, {c.mark - 0.6, 0.01}});
        EXPECT_EQ(run.time_line_at(c.mark - 0.01), "Warte auf Synchronisation...") << c.start;
        EXPECT_EQ(count_on(run.time_line_at(c.mark + 0.25)), "00") << c.start;
        EXPECT_EQ(run.time_line_at(c.shown - 0.01).substr(0, 3), c.shown == c.mark ? "War" : "   ")
            << c.start;
        EXPECT_EQ(run.time_line_at(c.shown + 0.25), c.minute) << c.start;
    }
}

TEST(Filter, AcrossALeapSecondNoSettingIsOff) {
    // 2016-12-31 23:59:60 UTC is 00:59:60 MEZ.
    for (const char* args : {"1", "1 /FILTER"}) {
        PcsimOptions o = receiver_options("2017-01-01 00:50:00", 1200, args);
        o.leap_second_minute = days_from_civil(2016, 12, 31) * 86400 + int64_t{23 * 3600 + 59 * 60};
        const RunStats st = run_with_stats(o, args);
        EXPECT_GE(st.clock_settings, 5u) << args;
        if (std::string(args) == "1") {
            // The count takes the extra pulse for pulse 0: 01:00 is not set from it.
            EXPECT_LE(st.worst_setting_error_s, 0.25);
        } else {
            EXPECT_LE(st.worst_setting_error_s, 0.020);
            EXPECT_EQ(st.minutes_wrong, 0u);
            EXPECT_GE(st.minutes_right, 18u);  // 00:51 on, the ten minutes after the leap too
        }
    }
}

TEST(Filter, FollowsAClockRunning1000PpmFastOrSlow) {
    for (const double ppm : {-1000.0, 1000.0}) {
        PcsimOptions o = receiver_options("2026-12-24 12:00:00", 3600, "1 /FILTER");
        o.reception.seed = 11;
        o.reception.jitter_ms = 20;
        o.reception.spikes_per_minute = 2;
        o.clock_drift_ppm = ppm;
        const RunStats st = run_with_stats(o, "1 /FILTER");
        EXPECT_GE(st.minutes_right, 58u) << ppm;
        EXPECT_EQ(st.minutes_wrong, 0u) << ppm;
        EXPECT_GE(st.clock_settings, 55u) << ppm;
        EXPECT_LE(st.worst_setting_error_s, 0.020) << ppm;
    }
}

TEST(Filter, OnACleanLineEverySettingLiesWithinHalfATickOfTheTime) {
    // The clock reads and is set in hundredths: a setting made at the first poll of a tick,
    // from rises read at the start of theirs, was up to a whole tick (10 ms) late.
    for (const double ppm : {0.0, -1000.0, 1000.0}) {
        PcsimOptions o = receiver_options("2026-12-24 12:00:00", 3600, "1 /FILTER");
        o.clock_drift_ppm = ppm;
        const RunStats st = run_with_stats(o, "1 /FILTER");
        EXPECT_GE(st.clock_settings, 55u) << ppm;
        EXPECT_LE(st.worst_setting_error_s, 0.007) << ppm;
    }
}

TEST(Filter, AClockSteppedBackByAnHourCostsTwoMinutesAtMost) {
    // The PC's clock falls back an hour at 200 s, as a system clock reading legal time does in
    // autumn; zeitfang is told /NOADJUST so that only the step moves it.
    for (const double step_at : {200.2, 200.9}) {
        PcsimOptions o = receiver_options(start, 900, "1 /FILTER /NOADJUST");
        bool stepped = false;
        const ReceiverRun run = run_receiver(o, [&](PcsimRun& sim) {
            sim.pc.on_advance = [&stepped, step_at](SimPc& pc) {
                if (stepped || pc.now() < seconds(step_at)) return;
                stepped = true;
                DosDateTime t = pc.clock_now();
                t.hour = static_cast<uint16_t>(t.hour - 1);
                pc.set_clock(t);
            };
        });
        ASSERT_TRUE(stepped);
        // Only the minute across the step may go unshown, and the one after it: the lock taken
        // anew, the first frame has a clock an hour off beside it, and a second must agree.
        const std::vector<bool> right = shown_right(run, 13);
        EXPECT_TRUE(right[0]) << step_at;
        EXPECT_EQ(std::vector<bool>(right.begin() + 3, right.end()), std::vector<bool>(10, true))
            << step_at;
    }
}

}  // namespace

TEST(Filter, UnderHeavyInterferenceEachSampleNamesItsOwnSecondOnceAndCloseToItsBeginning) {
    // 960 spikes a minute, 40 ms of jitter and 600 lost pulses an hour: spikes that run into a
    // pulse's rise, or stand in for a lost pulse, once gave the daemon one sample in 12 more
    // than 15 ms off, and named a second twice up to 12 times in these 6 hours. Now none is
    // more than 20 ms off, at the cost of a sample in the rises a spike may have moved.
    for (const uint64_t seed : {1, 4}) {
        SCOPED_TRACE(seed);
        PcsimOptions o = receiver_options("2026-12-24 12:00:00", 21600, "1 /FILTER /NOADJUST");
        o.reception.seed = seed;
        o.reception.jitter_ms = 40;
        o.reception.spikes_per_minute = 960;
        o.reception.losses_per_hour = 600;
        PcsimRun sim;
        set_up_or_throw(o, sim);
        std::set<int64_t> named;
        int samples = 0, twice = 0, wrong = 0, off_by_15_ms = 0, off_by_20_ms = 0;
        sim.pc.on_second_edge = [&](SimPc&, const SimPc::SecondEdge& e) {
            const int64_t second = e.utc_minute * 60 + e.second;
            const double off_s =
                static_cast<double>(sim.transmitter->utc_at(e.rose_at)) / 1e6 - second;
            ++samples;
            if (!named.insert(second).second) ++twice;
            if (off_s < -0.5 || off_s >= 0.5) ++wrong;
            if (std::fabs(off_s) > 0.015) ++off_by_15_ms;
            if (std::fabs(off_s) > 0.020) ++off_by_20_ms;
        };
        run_program(
            sim.pc, [&] { zeitfang_program(sim.receiver); }, "1 /FILTER /NOADJUST");
        EXPECT_GE(samples, 10'000);
        EXPECT_EQ(twice, 0);
        EXPECT_EQ(wrong, 0);
        EXPECT_LE(off_by_15_ms, samples / 20);
        EXPECT_EQ(off_by_20_ms, 0);
    }
}
