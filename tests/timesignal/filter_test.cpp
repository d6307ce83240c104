// /FILTER: short spikes are no pulses, and the minute gap puts the count right again.
#include <gtest/gtest.h>

#include <cstdio>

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
    return run_receiver(o, [&](SimulatedPc& sim) {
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
    spikes.push_back({10, 0.02});  // during the search, too
    const ReceiverRun clean = run_receiver(receiver_options(start, 330, "1 /FILTER"));
    const ReceiverRun spiked = with_extra_highs(receiver_options(start, 330, "1 /FILTER"), spikes);
    EXPECT_EQ(shown_right(clean, 4), std::vector<bool>(4, true));
    EXPECT_EQ(shown_right(spiked, 4), std::vector<bool>(4, true));
    EXPECT_EQ(clean.result.rows, spiked.result.rows);
    ASSERT_EQ(spiked.result.clock_log.size(), 6u);
    EXPECT_EQ(spiked.result.clock_log[0].b, 4);  // from 12:04 on, as without spikes

    // Without the filter the first spike puts the count out of step for good.
    const ReceiverRun unfiltered = with_extra_highs(receiver_options(start, 330, "1"), spikes);
    EXPECT_EQ(shown_right(unfiltered, 4), std::vector<bool>(4, false));
    EXPECT_TRUE(unfiltered.result.clock_log.empty());
}

TEST(Filter, ALostOrExtraPulseCostsItsMinuteOnly) {
    // A pulse lost in the minute that starts at 12:03 (read from 149.5 s): the minute shown
    // at 12:04 is lost, 12:05 is right again and sets the clock at 12:06.
    PcsimOptions lose = receiver_options(start, 390, "1 /FILTER");
    lose.reception.lose = {seconds(first_mark + 60 + 20.5)};
    const ReceiverRun lost = run_receiver(lose);
    EXPECT_EQ(shown_right(lost, 5), (std::vector<bool>{true, false, true, true, true}));
    // The two seconds without pulse 21 look like a minute mark: the count starts again at 22.
    EXPECT_EQ(count_on(lost.time_line_at(first_mark + 60 + 30.5)), "08");
    EXPECT_EQ(count_on(lost.time_line_at(first_mark + 120 + 30.5)), "30");
    ASSERT_FALSE(lost.result.clock_log.empty());
    EXPECT_EQ(lost.result.clock_log[0].b, 6);

    // An extra pulse of 100 ms the filter cannot tell from a real one.
    const ReceiverRun extra = with_extra_highs(receiver_options(start, 390, "1 /FILTER"),
                                               {{first_mark + 60 + 20.5, 0.1}});
    EXPECT_EQ(shown_right(extra, 5), (std::vector<bool>{true, false, true, true, true}));
}

TEST(Filter, ALeapSecondCostsOneMinute) {
    // A leap second at the end of 10:03 UTC, the minute shown at 12:05 MESZ.
    PcsimOptions leap = receiver_options(start, 400, "1 /FILTER");
    leap.leap_second_minute = days_from_civil(2026, 6, 1) * 86400 + 10 * 3600 + 3 * 60;
    const ReceiverRun run = run_receiver(leap);
    std::vector<bool> right;
    for (int m = 1; m <= 5; ++m) {
        // From 12:04 on the minutes start a second later.
        const double at = first_mark + 60 * m + (m >= 2 ? 1 : 0) + 0.5;
        right.push_back(run.time_line_at(at) == minute_line(12 * 60 + 2 + m));
    }
    EXPECT_EQ(right, (std::vector<bool>{true, false, true, true, true}));
}

TEST(Filter, SearchEndsWhereItShould) {
    const struct {
        const char* start;
        double mark;
    } cases[] = {{"2026-06-01 12:00:57.95", 2.05},
                 {"2026-06-01 12:00:00.95", 119.05},
                 {"2026-06-01 12:00:30.05", 89.95}};
    for (const auto& c : cases) {
        const ReceiverRun run =
            with_extra_highs(receiver_options(c.start, c.mark + 0.5, "1 /FILTER"),
                             {{c.mark - 1.5, 0.02}, {c.mark - 0.6, 0.01}});
        EXPECT_EQ(run.time_line_at(c.mark - 0.01), "Warte auf Synchronisation...") << c.start;
        EXPECT_EQ(run.time_line_at(c.mark + 0.25), "      00 Uhr") << c.start;
    }
}

}  // namespace
