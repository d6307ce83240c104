// The receiver on the simulated PC against the simulated transmitter: the minute search, the
// seconds count, the minute display, the clock settings and the ways the run ends.
#include <gtest/gtest.h>

#include <cctype>
#include <set>

#include "platform/sim/pc_devices.hpp"
#include "receiver_harness.hpp"

namespace {

TEST(MinuteSearch, EndsAtTheRightMinuteMark) {
    // Virtual time 0 is the start; each mark is where pulse 0 of a minute rises.
    const struct {
        const char* start;
        double mark;  // seconds after the start
        const char* why;
    } cases[] = {
        {"2026-06-01 12:00:57.95", 2.05, "pulses 58 and 0 are the first pair"},
        {"2026-06-01 12:00:56.95", 63.05, "the gap falls between two pairs"},
        {"2026-06-01 12:00:00.95", 119.05, "the first mark falls between pairs"},
        {"2026-06-01 12:00:59.50", 60.50, "in the gap: pulses 0 and 1 are the first pair"},
        {"2026-06-01 12:00:30.05", 90.0 - 0.05, "during pulse 30: the pair starts with 31"},
    };
    for (const auto& c : cases) {
        const ReceiverRun run = run_receiver(receiver_options(c.start, c.mark + 0.5));
        EXPECT_EQ(run.time_line_at(c.mark - 0.01), "Warte auf Synchronisation...") << c.why;
        // Pulse 0 is read as the first pulse of a frame, 150 ms after its edge.
        EXPECT_EQ(run.time_line_at(c.mark + 0.2), "      00 Uhr") << c.why;
        EXPECT_EQ(run.time_line_at(c.mark + 0.1), "") << c.why;
    }
}

// The platform hears of the wait for the mark as the screen shows it: the message stands when
// the wait is told, and is gone when its end is.
TEST(MinuteSearch, TellsItsWaitAndItsEndAsTheScreenShowsThem) {
    const struct {
        const char* args;
        std::vector<MarkWait> told;
    } cases[] = {
        {"1", {MarkWait::waiting, MarkWait::found}},
        {"1 /FILTER", {MarkWait::waiting, MarkWait::found}},
        {"1 /FILTER /NOSYNC", {}},
    };
    for (const auto& c : cases) {
        std::vector<MarkWait> told;
        std::vector<bool> message_stood;
        run_receiver(receiver_options("2026-06-01 12:00:30.05", 150, c.args), [&](PcsimRun& sim) {
            sim.pc.on_mark_wait = [&](SimPc& pc, MarkWait state) {
                told.push_back(state);
                bool stands = false;
                for (uint8_t row = 1; row <= TextScreen::rows; ++row) {
                    stands = stands || pc.screen_row(row).find("Warte auf Synchronisation") !=
                                           std::string::npos;
                }
                message_stood.push_back(stands);
            };
        });
        EXPECT_EQ(told, c.told) << c.args;
        if (told.size() == 2) {
            EXPECT_EQ(message_stood, std::vector<bool>({true, false})) << c.args;
        }
    }
}

TEST(Receiver, ShowsEachMinuteFromTheSecondFrameAndSetsTheClockFromTheThird) {
    // The search ends at 23:59:00; the frame read during 23:59 is shown at 00:00:00 and the
    // clock is set first at 00:01:00, from a frame that follows a sound one.
    const ReceiverRun run = run_receiver(receiver_options("2026-12-24 23:57:30.5", 265, "1"));
    const double midnight = 149.5;
    EXPECT_EQ(run.time_line_at(midnight - 1), "      58 Uhr");  // the first frame is not shown
    EXPECT_EQ(run.time_line_at(midnight + 0.2), "00:00:00 Uhr MEZ");
    EXPECT_EQ(run.date_line_at(midnight + 0.2), "Freitag, den 25. Dezember 2026");
    EXPECT_EQ(run.time_line_at(midnight + 30.2), "00:00:30 Uhr MEZ");
    EXPECT_EQ(run.time_line_at(midnight + 60.2), "00:01:00 Uhr MEZ");
    EXPECT_EQ(run.result.outcome.kind, SimOutcome::time_limit);

    const auto& log = run.result.clock_log;
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].kind, ClockCall::set_time);
    EXPECT_EQ(std::vector<uint16_t>({log[0].a, log[0].b, log[0].c, log[0].d}),
              std::vector<uint16_t>({0, 1, 0, 0}));
    EXPECT_TRUE(log[0].accepted);
    // About 150 ms after the edge of pulse 0: the delay of the sample is not allowed for.
    EXPECT_NEAR(static_cast<double>(log[0].at) / 1e6, midnight + 60.15, 0.01);
    EXPECT_EQ(log[1].kind, ClockCall::set_date);
    EXPECT_EQ(std::vector<uint16_t>({log[1].a, log[1].b, log[1].c}),
              std::vector<uint16_t>({2026, 12, 25}));
    EXPECT_TRUE(log[1].accepted);
}

TEST(Receiver, CountRunsFrom00To58AndNever59) {
    const ReceiverRun run = run_receiver(receiver_options("2026-06-01 12:00:57.95", 200));
    // The count half a second into every second, once the search has ended at 2.05 s.
    std::vector<int> counts;
    for (double t = 2.55; t < 200; t += 1) {
        const std::string n = count_on(run.time_line_at(t));
        ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(n[0])) &&
                    std::isdigit(static_cast<unsigned char>(n[1])))
            << t;
        // Through the minute gap the count stands at 58 for two seconds.
        if (counts.empty() || counts.back() != std::stoi(n)) counts.push_back(std::stoi(n));
    }
    ASSERT_GT(counts.size(), 150u);
    EXPECT_EQ(counts.front(), 0);
    for (size_t i = 1; i < counts.size(); ++i) {
        EXPECT_EQ(counts[i], (counts[i - 1] + 1) % 59) << i;
    }
    EXPECT_EQ(std::set<int>(counts.begin(), counts.end()).size(), 59u);
}

TEST(Receiver, ZoneChangesShowNothingOfTheLongerName) {
    const struct {
        const char* start;
        double first_shown;  // seconds after the start
        const char* before;
        const char* after;
        const char* date;
    } cases[] = {
        {"2027-03-28 01:56:30", 150, "01:59:00 Uhr MEZ", "03:00:00 Uhr MESZ",
         "Sonntag, den 28. M\x84rz 2027"},
        {"2027-10-31 02:56:30", 150, "02:59:00 Uhr MESZ", "02:00:00 Uhr MEZ",
         "Sonntag, den 31. Oktober 2027"},
    };
    for (const auto& c : cases) {
        const ReceiverRun run = run_receiver(receiver_options(c.start, c.first_shown + 62));
        EXPECT_EQ(run.time_line_at(c.first_shown + 0.2), c.before);
        EXPECT_EQ(run.time_line_at(c.first_shown + 60.2), c.after);
        EXPECT_EQ(run.date_line_at(c.first_shown + 60.2), c.date);
        // 01:59 MEZ and 03:00 MESZ are neighbouring minutes in UTC: the clock follows.
        ASSERT_EQ(run.result.clock_log.size(), 2u) << c.start;
        EXPECT_EQ(run.result.clock_log[0].a, c.after[1] - '0');
    }
}

TEST(Receiver, CenturyAndShorterDateLines) {
    const struct {
        const char* start;
        const char* first;
        const char* second;
        uint16_t year;
    } cases[] = {
        {"1992-12-24 23:55:30", "Donnerstag, den 24. Dezember 1992",
         "Donnerstag, den 24. Dezember 1992", 1992},
        {"2026-12-31 23:56:30", "Donnerstag, den 31. Dezember 2026", "Freitag, den 01. Januar 2027",
         2027},
        {"1999-12-31 23:56:30", "Freitag, den 31. Dezember 1999", "Samstag, den 01. Januar 2000",
         2000},
    };
    for (const auto& c : cases) {
        const ReceiverRun run = run_receiver(receiver_options(c.start, 212));
        EXPECT_EQ(run.date_line_at(150.2), c.first) << c.start;
        EXPECT_EQ(run.date_line_at(210.2), c.second) << c.start;
        ASSERT_EQ(run.result.clock_log.size(), 2u) << c.start;
        EXPECT_EQ(run.result.clock_log[1].a, c.year);
        EXPECT_TRUE(run.result.clock_log[1].accepted);
    }
}

TEST(Receiver, NoAdjustShowsTheSameAndNeverTouchesTheClock) {
    const ReceiverRun adjusting = run_receiver(receiver_options("2026-12-24 23:57:30.5", 280));
    const ReceiverRun not_adjusting =
        run_receiver(receiver_options("2026-12-24 23:57:30.5", 280, "1 /NOADJUST"));
    EXPECT_EQ(adjusting.result.rows, not_adjusting.result.rows);
    EXPECT_EQ(adjusting.result.clock_log.size(), 4u);  // at 00:01 and 00:02
    EXPECT_TRUE(not_adjusting.result.clock_log.empty());
}

TEST(Receiver, NoSyncCountsTheFirstPulseAs00UntilTheGapComesAtAnotherCount) {
    // Pulse 31 is counted as 00 and pulse 58 as 27; the gap before pulse 0 of 12:01 (29.5 s)
    // comes at count 28, and the mark is searched for until 12:02 (89.5 s), which is 00.
    const ReceiverRun run =
        run_receiver(receiver_options("2026-06-01 12:00:30.50", 185, "1 /NOSYNC"));
    EXPECT_EQ(count_on(run.time_line_at(0.7)), "00");
    EXPECT_EQ(count_on(run.time_line_at(27.9)), "27");
    EXPECT_EQ(run.time_line_at(29.7), "Warte auf Synchronisation...");
    EXPECT_EQ(count_on(run.time_line_at(89.7)), "00");
    EXPECT_EQ(run.time_line_at(149.7), "12:03:00 Uhr MESZ");
    EXPECT_EQ(count_on(run.time_line_at(180.7)), "31");
    EXPECT_TRUE(run.result.clock_log.empty());  // the first frame in step is not trusted yet
}

TEST(Receiver, RunsOnThePortTheModuleSitsOn) {
    PcsimOptions on_second = receiver_options("2026-06-01 12:00:57.95", 3, "2");
    on_second.receiver_port = 2;
    EXPECT_EQ(run_receiver(on_second).time_line_at(2.3), "      00 Uhr");
    PcsimOptions wrong_port = on_second;
    wrong_port.program_arguments = {"1"};
    EXPECT_EQ(run_receiver(wrong_port).time_line_at(2.3), "Warte auf Synchronisation...");
}

// The program's state is its record, started afresh: a second run on the same record, in the
// same process, shows, sets and sends what the first did, with either receiver.
TEST(Receiver, ASecondRunOnTheSameRecordDoesWhatTheFirstDid) {
    for (const char* args : {"1", "1 /FILTER"}) {
        std::vector<std::string> words = {"--headless", "--start",  "2026-10-25 01:57:20",
                                          "--until",    "420",      "--seed",
                                          "5",          "--jitter", "30",
                                          "--spikes",   "20",       "zeitfang"};
        for (const BoundedText& w : split_dos_words(args)) words.emplace_back(w.view());
        const Result<PcsimOptions> options = parse_pcsim_options(words);
        ASSERT_TRUE(options) << options.refusal();
        Zeitfang z;
        std::vector<std::string> logs[2];
        for (std::vector<std::string>& log : logs) {
            PcsimRun sim;
            set_up_or_throw(*options, sim);
            sim.pc.on_screen_change = [&log](SimPc& pc) {
                log.push_back(std::to_string(pc.now()) + " " + pc.screen_row(5) + "|" +
                              pc.screen_row(6));
            };
            sim.pc.on_second_edge = [&log](SimPc&, const SimPc::SecondEdge& e) {
                log.push_back("edge " + std::to_string(e.rose_at) + " " +
                              std::to_string(e.utc_minute) + ":" + std::to_string(e.second));
            };
            const RunResult r = run_program(
                sim.pc, [&] { zeitfang_program(z); }, args);
            for (const ClockCall& c : r.clock_log) {
                log.push_back(clock_log_line(c));
            }
        }
        EXPECT_GT(logs[0].size(), 100u) << args;
        EXPECT_EQ(logs[0], logs[1]) << args;
    }
}

}  // namespace
