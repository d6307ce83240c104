// Runs of any length in the same memory: pcsim's logs and recording stream to their files as the
// run goes, the transmitter's line keeps only its last minute, the statistics count as they go.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "pcsim/run_stats.hpp"
#include "receiver_harness.hpp"

namespace {

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

PcsimOptions noisy(double until_s) {
    PcsimOptions o = receiver_options("2026-12-24 23:40:10", until_s);
    o.reception.seed = 11;
    o.reception.jitter_ms = 20;
    o.reception.spikes_per_minute = 3;
    o.reception.losses_per_hour = 6;
    return o;
}

// The same noisy half hour twice: kept whole in memory as the tests keep it, and streamed as
// pcsim writes it with the line forgetting what lies a minute back. The files are the same.
TEST(LongRun, StreamedLogsAndRecordingAreThoseOfTheWholeRun) {
    const PcsimOptions o = noisy(1800);
    PcsimRun kept;
    ASSERT_EQ(set_up_pc(o, 0, kept).refusal(), "");
    run_program(
        kept.pc, [&] { zeitfang_program(kept.receiver); }, "1 /FILTER");
    std::ostringstream kept_clock, kept_ports, kept_record;
    write_clock_log(kept_clock, kept.pc);
    write_port_log(kept_ports, kept.pc);
    write_recording(kept_record, kept);

    const std::string dir = testing::TempDir();
    PcsimOptions files = o;
    files.clock_log = dir + "long-run.clock";
    files.port_log = dir + "long-run.ports";
    files.record = dir + "long-run.edges";
    PcsimRun streamed;
    ASSERT_EQ(set_up_pc(files, 0, streamed).refusal(), "");
    RunLogs logs;
    ASSERT_EQ(logs.open(files, streamed).refusal(), "");
    run_program(
        streamed.pc, [&] { zeitfang_program(streamed.receiver); }, "1 /FILTER");
    std::ostringstream err;
    ASSERT_TRUE(logs.finish(streamed, err)) << err.str();

    EXPECT_GT(kept.pc.clock_log().size(), 40u);
    EXPECT_EQ(read_all(files.clock_log), kept_clock.str());
    EXPECT_EQ(read_all(files.port_log), kept_ports.str());
    EXPECT_EQ(read_all(files.record), kept_record.str());
    EXPECT_TRUE(streamed.pc.clock_log().empty());
    EXPECT_TRUE(streamed.pc.port_log().empty());
    for (const std::string* f : {&files.clock_log, &files.port_log, &files.record}) {
        std::remove(f->c_str());
    }
}

// A noisy day as pcsim runs it with --stats: what is held at the end is the last minutes of
// the line, and every pulse of the day is still counted.
TEST(LongRun, ADayHoldsOnlyItsLastMinutesAndCountsEveryPulse) {
    const PcsimOptions o = noisy(86400);
    PcsimRun sim;
    ASSERT_EQ(set_up_pc(o, 0, sim).refusal(), "");
    RunLogs logs;
    ASSERT_EQ(logs.open(o, sim).refusal(), "");
    StatsCollector collector;
    collector.attach(sim);
    run_program(
        sim.pc, [&] { zeitfang_program(sim.receiver); }, "1 /FILTER");
    std::ostringstream err;
    ASSERT_TRUE(logs.finish(sim, err));
    const RunStats st = collector.finish(sim);
    // 59 pulses a minute; the run starts with the pulse of second 10 and ends with the one of
    // second 10 a day later: both count.
    EXPECT_EQ(st.pulses_sent, 1440u * 59 + 1);
    // /FILTER takes no samples after a wait; it sees every rise at a poll.
    EXPECT_GT(st.edge_delay_ms.count, 80'000u);
    EXPECT_GT(st.settings_judged, 1000u);
    EXPECT_LE(st.worst_setting_error_s, 1.0);
    // Spikes of three a minute add a few edges; a day of them all would be some 180,000.
    EXPECT_LT(sim.transmitter->edges().size(), 5000u);
}

}  // namespace
