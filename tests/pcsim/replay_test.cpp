// The receiver against real receptions, replayed; and any run recorded and replayed again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "calendar/civil_date.hpp"
#include "pcsim/recording_truth.hpp"
#include "pcsim/run_stats.hpp"
#include "receiver_harness.hpp"
#include "signal/dcf77_transmitter.hpp"

namespace {

const char* const recordings[] = {"dcf1-2012-01-10-a.edges", "dcf1-2012-01-10-b.edges",
                                  "dcf1-2012-01-10-c.edges", "dcf1-2012-01-10-d.edges"};

std::string recording_path(const char* name) {
    return std::string(TEST_DATA_DIR) + "/recordings/" + name;
}

EdgeList load(const std::string& path) {
    std::ifstream in(path);
    Result<EdgeList> list = read_edge_list(in, 1);
    if (!list) throw std::runtime_error(path + ": " + list.refusal());
    return std::move(*list);
}

TEST(Replay, TheTruthPlacesTheSecondsByAllRisesNotByTheMarksAlone) {
    // Ten clean minutes from 12:00 UTC, recorded by an analyser 500 ppm fast, through a module
    // whose rises wander: each mark 12 ms late, the other rises 8 ms early and late by turns.
    const int64_t start_utc = days_from_civil(2026, 12, 24) * 86400 + int64_t{12} * 3600;
    Dcf77Line line({start_utc * us_per_second, std::nullopt}, {});
    line.generate_to(600 * us_per_second);
    EdgeList list;
    int rises = 0;
    for (const Edge& e : line.edges()) {
        VirtualTime at = e.at;
        if (e.level) {
            const bool mark = e.at % (60 * us_per_second) == 0;
            at += mark ? 12'000 : (++rises % 2 ? 8'000 : -8'000);
        }
        list.edges.push_back({static_cast<VirtualTime>(std::llround(at * 1.0005)), e.level});
    }
    const RecordingTruth truth = find_truth(list);
    ASSERT_TRUE(truth.reference_utc_minute);
    const int64_t minute = *truth.reference_utc_minute - start_utc / 60;
    const double true_place = static_cast<double>(minute * 60 * us_per_second) * 1.0005;
    EXPECT_NEAR(static_cast<double>(truth.reference_mark), true_place, 1'000);
    EXPECT_NEAR(truth.minute_length, 60e6 * 1.0005, 100);
    // Asked about 40 ms into the ninth minute, the truth names that minute and its place.
    VirtualTime mark = 0;
    const auto named = truth.utc_minute_near(
        static_cast<VirtualTime>((int64_t{8} * 60 * us_per_second + 40'000) * 1.0005), &mark);
    EXPECT_EQ(named, start_utc / 60 + 8);
    EXPECT_NEAR(static_cast<double>(mark), 8 * 60e6 * 1.0005, 1'000);
}

TEST(Replay, RealReceptionsNeverSetTheClockWrongly) {
    for (const char* name : recordings) {
        const EdgeList list = load(recording_path(name));
        const RecordingTruth truth = find_truth(list);
        const double length = static_cast<double>(list.edges.back().at) / 1e6;
        for (const char* args : {"1", "1 /FILTER"}) {
            PcsimOptions o = receiver_options("2012-01-10 00:00:00", length + 3, args);
            o.replay = recording_path(name);
            PcsimRun sim;
            ASSERT_EQ(set_up_pc(o, 0, sim).refusal(), "");
            StatsCollector collector;
            collector.attach(sim);
            const RunResult r = run_program(
                sim.pc, [&] { zeitfang_program(sim.receiver); }, args);
            const RunStats st = collector.finish(sim);
            EXPECT_EQ(r.outcome.kind, SimOutcome::time_limit) << name;
            // Every setting against the minute marks of the recording and the minutes that an
            // ordinary decoder reads from it; without such a minute, nothing may be set.
            if (!truth.reference_utc_minute) {
                EXPECT_EQ(st.clock_settings, 0u) << name << ' ' << args;
            }
            EXPECT_EQ(st.settings_judged, st.clock_settings) << name << ' ' << args;
            EXPECT_LT(st.worst_setting_error_s, 0.5) << name << ' ' << args;
            for (size_t i = 0; i + 1 < r.clock_log.size(); i += 2) {
                const auto utc = truth.utc_minute_near(r.clock_log[i].at);
                const CivilDate d = civil_from_days((*utc + 60) / 1440);  // January: MEZ
                EXPECT_EQ(std::vector<int>(
                              {r.clock_log[i + 1].a, r.clock_log[i + 1].b, r.clock_log[i + 1].c}),
                          std::vector<int>({d.year, d.month, d.day}))
                    << name;
            }
            // The 30-minute reception holds 14 clean minutes among its spikes; the filter
            // shows nearly all of them right, the receiver as built without it those that it
            // reads in step between two marks, and none wrong.
            if (std::string(name) == "dcf1-2012-01-10-a.edges" && st.minutes_judged) {
                if (std::string(args) == "1 /FILTER") {
                    EXPECT_GE(st.minutes_right, 12u);
                } else {
                    EXPECT_GE(st.minutes_right, 10u);
                    EXPECT_EQ(st.minutes_wrong, 0u);
                }
            }
        }
    }
}

TEST(Replay, TheFilterReadsTheMinutesTheRecordingsCarryAndNoOther) {
    // The analyser that made the recordings ran 524 ppm fast: with its timebase or corrected.
    const struct {
        const char* name;
        const char* start;  // the PC's clock right at the recording's start, to the second
        uint32_t right, settings;
    } cases[] = {// The clock is set only while the lock knows the second's place closely.
                 {"dcf1-2012-01-10-a.edges", "2012-01-10 01:28:54", 28, 12},
                 {"dcf1-2012-01-10-b.edges", "2012-01-10 00:16:00", 5, 1},
                 {"dcf1-2012-01-10-c.edges", "2012-01-10 00:02:47", 2, 1},
                 {"dcf1-2012-01-10-d.edges", "2012-01-10 00:00:00", 0, 0}};
    for (const auto& c : cases) {
        for (const double scale : {1.0, 1.000524}) {
            SCOPED_TRACE(testing::Message() << c.name << " scale " << scale);
            PcsimOptions o = receiver_options(c.start, 1900, "1 /FILTER");
            o.replay = recording_path(c.name);
            o.replay_scale = scale;
            const RunStats st = run_with_stats(o, "1 /FILTER");
            EXPECT_GE(st.minutes_right, c.right);
            EXPECT_EQ(st.minutes_wrong, 0u);
            EXPECT_GE(st.clock_settings, c.settings);
            // Against the line through the recording's rises: the module's own wander and half
            // a tick.
            EXPECT_LE(st.worst_setting_error_s, 0.012);
        }
    }
}

TEST(Replay, ARecordedRunReplaysToTheSameScreenAndClockLog) {
    const std::string file = testing::TempDir() + "zeitfang-record.edges";
    PcsimOptions noisy = receiver_options("2026-12-24 23:56:10", 320);
    noisy.reception.seed = 3;
    noisy.reception.jitter_ms = 20;
    noisy.reception.spikes_per_minute = 0.3;
    noisy.reception.lose = {seconds(250)};

    PcsimRun sim;
    ASSERT_TRUE(set_up_pc(noisy, 0, sim));
    const RunResult original = run_program(
        sim.pc, [&] { zeitfang_program(sim.receiver); }, "1");
    {
        std::ofstream out(file);
        write_recording(out, sim);
    }
    PcsimOptions replay = receiver_options("2026-12-24 23:56:10", 320);
    replay.replay = file;
    const ReceiverRun replayed = run_receiver(replay);
    EXPECT_EQ(original.rows, replayed.result.rows);
    ASSERT_EQ(original.clock_log.size(), replayed.result.clock_log.size());
    ASSERT_GE(original.clock_log.size(), 2u);
    for (size_t i = 0; i < original.clock_log.size(); ++i) {
        EXPECT_EQ(original.clock_log[i].at, replayed.result.clock_log[i].at);
        EXPECT_EQ(original.clock_log[i].a, replayed.result.clock_log[i].a);
        EXPECT_EQ(original.clock_log[i].b, replayed.result.clock_log[i].b);
    }
    std::remove(file.c_str());
}

}  // namespace
