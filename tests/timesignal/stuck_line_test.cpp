// A line stuck high or low (an unplugged module reads high on ACK): /FILTER says so within a
// minute, on its screen and in its status figures, and its count of seconds holds across it, so
// that nothing shown or sent after it is a second off.
#include <gtest/gtest.h>

#include <string>

#include "receiver_harness.hpp"

namespace {

// The noisy day beneath: real modules' pulses vary.
PcsimOptions noisy_day(const std::string& start, double until_s, uint64_t seed) {
    PcsimOptions o = receiver_options(start, until_s, "1 /FILTER");
    o.reception.seed = seed;
    o.reception.jitter_ms = 20;
    o.reception.spikes_per_minute = 2;
    o.reception.losses_per_hour = 5;
    return o;
}

RunStats run_probed(const PcsimOptions& o, const std::vector<VirtualTime>& moments) {
    PcsimRun sim;
    set_up_or_throw(o, sim);
    StatsCollector collector;
    collector.probe_at(moments);
    collector.attach(sim);
    run_program(
        sim.pc, [&] { zeitfang_program(sim.receiver); }, "1 /FILTER");
    return collector.finish(sim);
}

TEST(StuckLine, ShowsAsOneWithinAMinute) {
    for (const bool high : {true, false}) {
        SCOPED_TRACE(high ? "stuck high" : "stuck low");
        PcsimOptions o = noisy_day("2026-12-24 12:00:00", 420, 3);
        o.reception.stuck_level = high;
        o.reception.stuck_at = seconds(300.4);
        const RunStats st =
            run_probed(o, {seconds(295), seconds(300.4 + 60), seconds(380.4), seconds(400.4)});
        // Before it the reception is good, and says so.
        EXPECT_EQ(st.probes[0].status_lock_held, 1);
        EXPECT_GE(st.probes[0].status_sure, 50);
        EXPECT_GE(st.probes[0].screen_sure, 50);
        EXPECT_EQ(st.probes[0].screen_time_known, 1);
        // A minute into it, 80 and 100 s: no lock held, no sure second, the time not known.
        for (size_t k = 1; k < 4; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(st.probes[k].status_lock_held, 0);
            EXPECT_LE(st.probes[k].status_sure, 5);
            EXPECT_LE(st.probes[k].screen_sure, 5);
            EXPECT_EQ(st.probes[k].screen_time_known, 0);
        }
        EXPECT_EQ(st.samples_off, 0u);
        EXPECT_EQ(st.each_minute.wrong, 0u);
        EXPECT_EQ(st.each_minute.stale, 0u);
    }
}

TEST(StuckLine, TheCountHoldsAcrossFiveToEightMinutesStuck) {
    // Stuck from eight places in the minute: A2 and second 59 read from a line stuck high once
    // took leap seconds that never came, and the count fell a second behind at each.
    for (int k = 0; k < 8; ++k) {
        for (const bool high : {true, false}) {
            const double from = 1203 + 7.5 * k, length = 300 + 60 * (k % 4);
            SCOPED_TRACE(testing::Message() << (high ? "high" : "low") << " from " << from);
            PcsimOptions o = noisy_day("2026-12-24 12:00:00", 2400, 20 + static_cast<uint64_t>(k));
            o.reception.fades = {{seconds(from), seconds(from + length), high}};
            const RunStats st = run_with_stats(o, "1 /FILTER");
            EXPECT_EQ(st.samples_off, 0u);
            EXPECT_EQ(st.each_minute.wrong, 0u);
            EXPECT_EQ(st.each_minute.stale, 0u);
            EXPECT_GT(st.first_right_after_watched_s, 0);
            EXPECT_LT(st.first_right_after_watched_s, 200);
        }
    }
}

}  // namespace
