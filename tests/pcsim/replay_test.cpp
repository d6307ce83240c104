// The receiver against real receptions, replayed; and any run recorded and replayed again.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "receiver_harness.hpp"
#include "recording_truth.hpp"

namespace {

const char* const recordings[] = {"dcf1-2012-01-10-a.edges", "dcf1-2012-01-10-b.edges",
                                  "dcf1-2012-01-10-c.edges", "dcf1-2012-01-10-d.edges"};

std::string recording_path(const char* name) {
    return std::string(TEST_DATA_DIR) + "/recordings/" + name;
}

EdgeList load(const std::string& path) {
    std::ifstream in(path);
    EdgeList list;
    std::string error;
    if (!read_edge_list(in, 1, list, error)) throw std::runtime_error(path + ": " + error);
    return list;
}

TEST(Replay, RealReceptionsNeverSetTheClockWrongly) {
    for (const char* name : recordings) {
        const EdgeList list = load(recording_path(name));
        const RecordingTruth truth = find_truth(list);
        const double length = static_cast<double>(list.edges.back().at) / 1e6;

        PcsimOptions o = receiver_options("2012-01-10 00:00:00", length + 3);
        o.replay = recording_path(name);
        const ReceiverRun run = run_receiver(o);
        EXPECT_EQ(run.result.outcome.kind, SimOutcome::time_limit) << name;
        // Without one minute that an ordinary decoder reads whole, nothing may be set.
        if (!truth.reference_utc_minute) {
            EXPECT_TRUE(run.result.clock_log.empty()) << name;
        }
        for (size_t i = 0; i + 1 < run.result.clock_log.size(); i += 2) {
            const ClockCall& time = run.result.clock_log[i];
            const ClockCall& date = run.result.clock_log[i + 1];
            VirtualTime mark = 0;
            const auto utc = truth.utc_minute_near(time.at, &mark);
            ASSERT_TRUE(utc) << name;
            const int64_t legal = *utc + 60;  // January: MEZ
            EXPECT_EQ(time.a * 60 + time.b, legal % 1440) << name << " at " << time.at;
            const CivilDate d = civil_from_days(legal / 1440);
            EXPECT_EQ(std::vector<int>({date.a, date.b, date.c}),
                      std::vector<int>({d.year, d.month, d.day}))
                << name;
            // Set at the mark itself, about 150 ms into pulse 0.
            EXPECT_GT(time.at - mark, 100'000) << name;
            EXPECT_LT(time.at - mark, 400'000) << name;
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

    SimulatedPc sim;
    std::string error;
    ASSERT_TRUE(set_up_pc(noisy, 0, sim, error));
    const RunResult original = run_program(sim.pc, zeitfang_main, "1");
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
