// The receiver against what goes wrong: keys at every kind of waiting, a line that sticks, lost
// and extra pulses, and damaged frames that are shown but never set the clock.
#include <gtest/gtest.h>

#include "pc/arguments.hpp"
#include "platform/sim/pc_devices.hpp"
#include "receiver_harness.hpp"

namespace {

TEST(ReceiverKeys, EscEndsEveryKindOfWaitingWithOne) {
    // 12:00:30.5: pulse 31 rises at 0.5 s; the search ends at 12:02:00 (89.5 s).
    const struct {
        const char* args;
        const char* stuck;  // "" for a clean signal
        double key_at;
        double ends_by;  // the next poll: at once, or after the 150 ms sample delay
        const char* waiting;
    } cases[] = {
        {"1", "", 0.3, 0.3001, "search, line low"},
        {"1", "", 0.55, 0.5501, "search, line high"},
        {"1 /NOSYNC", "", 0.3, 0.3001, "frames, waiting for a rise"},
        {"1 /NOSYNC", "", 0.55, 0.6501, "frames, inside the sample delay"},
        {"1 /NOSYNC", "", 2.68, 2.6801, "frames, waiting for the fall of a 1 (pulse 33)"},
        {"1", "low@10", 40, 40.0001, "search, line stuck low"},
        {"1", "high@10", 40, 40.0001, "search, line stuck high"},
        {"1 /NOSYNC", "high@10", 40, 40.0001, "frames, line stuck high"},
        {"1 /NOSYNC", "low@10", 40, 40.0001, "frames, line stuck low"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"--headless",
                                          "--start",
                                          "2026-06-01 12:00:30.5",
                                          "--until",
                                          "120",
                                          "--keys",
                                          "0.1=x," + std::to_string(c.key_at) + "=ESC"};
        if (*c.stuck) words.insert(words.end(), {"--stuck", c.stuck});
        words.emplace_back("zeitfang");
        for (const BoundedText& w : split_dos_words(c.args)) words.emplace_back(w.view());
        const ReceiverRun run = run_receiver(*parse_pcsim_options(words));
        EXPECT_TRUE(run.result.exited_with(1)) << c.waiting;
        EXPECT_GE(run.result.ended_at, seconds(c.key_at)) << c.waiting;
        EXPECT_LE(run.result.ended_at, seconds(c.ends_by)) << c.waiting;
    }
}

TEST(ReceiverKeys, OtherKeysChangeNothing) {
    const PcsimOptions quiet = receiver_options("2026-12-24 23:57:30.5", 280);
    PcsimOptions typing = quiet;
    ASSERT_TRUE(parse_keys("0.3=a,20=F1,89.7=x,150.1=ENTER,200=UP", typing.keys));
    const ReceiverRun a = run_receiver(quiet);
    const ReceiverRun b = run_receiver(typing);
    EXPECT_EQ(b.result.outcome.kind, SimOutcome::time_limit);
    EXPECT_EQ(a.result.rows, b.result.rows);
    ASSERT_EQ(a.result.clock_log.size(), b.result.clock_log.size());
    EXPECT_EQ(a.time_line.size(), b.time_line.size());
}

// The instant at which pulse 58 of the minute starting at minute_s (virtual seconds) falls.
VirtualTime fall_of_pulse_58(PcsimRun& sim, double minute_s) {
    sim.line->generate_to(seconds(minute_s + 60));
    for (const Edge& e : sim.line->edges()) {
        if (!e.level && e.at > seconds(minute_s + 58)) return e.at;
    }
    return 0;
}

TEST(ReceiverKeys, OnlyAKeyAfterTheLastPollOfAFrameEndsWithZero) {
    // From 12:00:30.5 the first frame is read during 12:02 (89.5 s to 149.5 s).
    for (const auto& [after_fall_us, exit_code] : {std::pair{VirtualTime{20}, 0}, {-3000, -1}}) {
        PcsimOptions o = receiver_options("2026-06-01 12:00:30.5", 160);
        PcsimRun probe;
        ASSERT_TRUE(set_up_pc(o, 0, probe));
        const VirtualTime fall = fall_of_pulse_58(probe, 89.5);
        // 20 µs after the poll that saw pulse 58 end, while its count is written; or 3 ms
        // before that poll, where the poll takes the key and drops it.
        o.keys.push_back({fall + after_fall_us, {'q'}});
        const ReceiverRun run = run_receiver(o);
        if (exit_code == 0) {
            EXPECT_TRUE(run.result.exited_with(0));
            EXPECT_LT(run.result.ended_at, fall + 100);
        } else {
            EXPECT_EQ(run.result.outcome.kind, SimOutcome::time_limit);
        }
    }
}

TEST(ReceiverSignal, LostPulseAndSpikeTakeTheCountOutOfStepUntilTheNextMark) {
    // Clean, the count at second 30 of every minute after the search is 30: here 12:04:30.
    const double second_30_later = 89.5 + 2 * 60 + 30 + 0.3;
    const ReceiverRun clean = run_receiver(receiver_options("2026-06-01 12:00:30.5", 300));
    EXPECT_EQ(count_on(clean.time_line_at(second_30_later)), "30");

    // Pulse 11 of 12:02 is lost (100.5 s): the gap before pulse 12 comes at count 11, and the
    // mark is searched for again until 12:03.
    PcsimOptions lose = receiver_options("2026-06-01 12:00:30.5", 300);
    lose.reception.lose = {seconds(100)};
    const ReceiverRun lost = run_receiver(lose);
    EXPECT_EQ(lost.time_line_at(120), "Warte auf Synchronisation...");
    EXPECT_EQ(count_on(lost.time_line_at(second_30_later)), "30");

    // One spike of a few ms after pulse 30 of 12:03 is counted as a pulse: the count comes to
    // 0 at pulse 58, without the gap, and the mark is searched for again until 12:04.
    const ReceiverRun spiked =
        run_receiver(receiver_options("2026-06-01 12:00:30.5", 300), [](PcsimRun& sim) {
            sim.line->generate_to(seconds(300));
            std::vector<Edge> edges = sim.line->edges();
            const VirtualTime spike = seconds(89.5 + 60 + 30.4);
            edges.insert(std::find_if(edges.begin(), edges.end(),
                                      [&](const Edge& e) { return e.at > spike; }),
                         {{spike, true}, {spike + 5000, false}});
            attach_pc_devices(sim.pc, std::make_shared<EdgeLine>(false, edges), nullptr);
        });
    EXPECT_EQ(count_on(spiked.time_line_at(89.5 + 60 + 30.7)), "31");
    EXPECT_EQ(spiked.time_line_at(89.5 + 60 + 58.7), "Warte auf Synchronisation...");
    EXPECT_EQ(count_on(spiked.time_line_at(second_30_later)), "30");
}

// A clean signal of which one 0-pulse of the minute frame sent from `minute_s` is made a 1-pulse.
std::shared_ptr<EdgeLine> with_one_bit_flipped(PcsimRun& sim, double minute_s, int second) {
    sim.line->generate_to(seconds(minute_s + 300));
    std::vector<Edge> edges = sim.line->edges();
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        const VirtualTime rise = seconds(minute_s + second);
        if (edges[i].level && edges[i].at == rise) edges[i + 1].at = rise + 200'000;
    }
    return std::make_shared<EdgeLine>(false, edges);
}

TEST(ReceiverSignal, DamagedFramesAreShownButNeverSetTheClock) {
    // From 12:00:30.5 frames are read from 89.5 s: the one sent in 12:02 is shown at 12:03,
    // the one sent in 12:03 at 12:04 (and sets the clock), and so on.
    const ReceiverRun clean = run_receiver(receiver_options("2026-06-01 12:00:30.5", 330));
    ASSERT_EQ(clean.result.clock_log.size(), 6u);  // 12:04, 12:05 and 12:06

    // A bit of the hour (second 29 carries hour 12's units bit 0) breaks the parity of the
    // frame sent in 12:03: it is shown with hour 13, it sets nothing, and neither does the
    // frame after it, which has no sound frame before it.
    const ReceiverRun damaged =
        run_receiver(receiver_options("2026-06-01 12:00:30.5", 330), [](PcsimRun& sim) {
            attach_pc_devices(sim.pc, with_one_bit_flipped(sim, 149.5, 29), nullptr);
        });
    EXPECT_EQ(damaged.time_line_at(209.5 + 0.3), "13:04:00 Uhr MESZ");
    ASSERT_EQ(damaged.result.clock_log.size(), 2u);
    EXPECT_EQ(damaged.result.clock_log[0].b, 6);  // only 12:06 sets the clock

    // A pulse lost in 12:03 (160.5 s) drops that frame; from the mark of 12:04 the frames are
    // read in step again. The first of them is shown at 12:05, but sets nothing: the frame
    // before it was 12:03's. 12:06 sets the clock.
    PcsimOptions lose = receiver_options("2026-06-01 12:00:30.5", 330);
    lose.reception.lose = {seconds(160)};
    const ReceiverRun resumed = run_receiver(lose);
    EXPECT_EQ(resumed.time_line_at(209.5 + 0.3), "      00 Uhr");
    EXPECT_EQ(resumed.time_line_at(269.5 + 0.3), "12:05:00 Uhr MESZ");
    ASSERT_EQ(resumed.result.clock_log.size(), 2u);
    EXPECT_EQ(resumed.result.clock_log[0].b, 6);
}

TEST(ReceiverSignal, LineStuckLowKeepsTheTimeLineEmptyWithNoSync) {
    PcsimOptions o = receiver_options("2026-06-01 12:00:30.5", 30, "1 /NOSYNC");
    o.reception.stuck_level = false;
    o.reception.stuck_at = 0;
    const ReceiverRun run = run_receiver(o);
    EXPECT_EQ(run.result.outcome.kind, SimOutcome::time_limit);
    EXPECT_EQ(run.result.row(5), "");
}

}  // namespace
