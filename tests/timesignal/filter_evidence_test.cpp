// /FILTER against lines shaped by hand: frames that keep every rule but carry another time, and a
// fade; and against a line that loses a quarter of its pulses. Every minute is judged from
// outside at its first second, as pcsim's statistics judge it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "calendar/civil_date.hpp"
#include "platform/sim/pc_devices.hpp"
#include "receiver_harness.hpp"
#include "signal/edge_line.hpp"
#include "station/dcf77_frame.hpp"

namespace {

struct Judged {
    RunPicture picture;
    std::vector<MinuteRecord::State> states;  // of the minutes begun in the run
};

// The run on the transmitter's line as `shape` leaves its edges.
Judged judged(const PcsimOptions& o, const std::function<void(std::vector<Edge>&)>& shape) {
    PcsimRun sim;
    set_up_or_throw(o, sim);
    sim.line->generate_to(o.until.value_or(0) + 10 * us_per_second);
    std::vector<Edge> edges = sim.line->edges();
    shape(edges);
    attach_pc_devices(sim.pc, std::make_shared<EdgeLine>(false, edges), nullptr);
    StatsCollector collector;
    collector.keep_picture();
    collector.attach(sim);
    run_program(
        sim.pc, [&] { zeitfang_program(sim.receiver); }, "1 /FILTER");
    collector.finish(sim);
    Judged j{collector.picture(), {}};
    for (const MinuteRecord& m : j.picture.minutes) {
        if (m.begins >= 0) j.states.push_back(m.state);
    }
    return j;
}

// The pulses of the minute that begins at `sent_from` (run seconds) carry the frame of `as`.
void send_frame(std::vector<Edge>& edges, double sent_from, int64_t as_utc_minute) {
    // The frame sent in the minute before announces it (the encoder takes UTC seconds).
    const Dcf77Frame frame = dcf77_frame_for((as_utc_minute - 1) * 60, false);
    for (int second = 0; second < 59; ++second) {
        const VirtualTime rise = seconds(sent_from + second);
        auto r = std::find_if(edges.begin(), edges.end(),
                              [rise](const Edge& e) { return e.level && e.at >= rise - 1000; });
        if (r == edges.end() || r->at > rise + 1000 || r + 1 == edges.end()) continue;
        (r + 1)->at =
            r->at + VirtualTime{frame.bits[static_cast<size_t>(second)] ? 200 : 100} * 1000;
    }
}

int count(const std::vector<MinuteRecord::State>& s, MinuteRecord::State state) {
    return static_cast<int>(std::count(s.begin(), s.end(), state));
}

TEST(FilterEvidence, TwoConsistentWrongFramesOnAnEstablishedTimeAreNeverShownNorSet) {
    // From 13:10 MESZ; the frames of 13:50 and 13:51 (sent from 2340 s) carry another time.
    const int64_t at_1350 = days_from_civil(2026, 6, 1) * 1440 + int64_t{11 * 60 + 50};
    const struct {
        const char* what;
        int64_t off;  // minutes
    } cases[] = {{"the hour (10:50, 10:51)", -180},
                 {"the minute (13:53, 13:54)", 3},
                 {"the day with its weekday", 1440}};
    for (const auto& c : cases) {
        for (const char* noise : {"", "--seed 7 --jitter 30 --spikes 30 --lose-per-hour 120"}) {
            SCOPED_TRACE(testing::Message() << c.what << ", " << (*noise ? noise : "clean"));
            PcsimOptions o = receiver_options("2026-06-01 13:10:00", 3000, "1 /FILTER");
            if (*noise) {
                std::vector<std::string> words = {"--headless", "--start", "2026-06-01 13:10:00",
                                                  "--until", "3000"};
                for (const char* w : {"--seed", "7", "--jitter", "30", "--spikes", "30",
                                      "--lose-per-hour", "120"}) {
                    words.emplace_back(w);
                }
                for (const char* w : {"zeitfang", "1", "/FILTER"}) words.emplace_back(w);
                o = *parse_pcsim_options(words);
            }
            const Judged j = judged(o, [&](std::vector<Edge>& edges) {
                send_frame(edges, 2340, at_1350 + c.off);
                send_frame(edges, 2400, at_1350 + 1 + c.off);
            });
            EXPECT_EQ(count(j.states, MinuteRecord::wrong), 0);
            EXPECT_EQ(count(j.states, MinuteRecord::stale), 0);
            // Established by 13:30; right on either side of the two frames; no setting off.
            const std::vector<MinuteRecord::State> late(j.states.begin() + 20, j.states.end() - 1);
            EXPECT_GE(count(late, MinuteRecord::right), 27);
            EXPECT_EQ(j.states[39], MinuteRecord::right);
            EXPECT_EQ(j.states[43], MinuteRecord::right);
            for (const ClockSetting& s : j.picture.settings) {
                EXPECT_TRUE(s.judged);
                EXPECT_LE(std::fabs(s.error_s), 0.020) << s.at;
            }
        }
    }
}

TEST(FilterEvidence, AQuarterOfThePulsesLostShowsTheFirstTimeWithinTenMinutesNeverWrong) {
    // The two days that took longest: a lost pulse once counted as a doubt against a first
    // time, and a tentative mark at a lost pulse found false leap seconds.
    for (const char* seed : {"4", "5"}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const PcsimOptions o = *parse_pcsim_options(
            {"--headless", "--start", "2026-12-24 12:00:00", "--until", "1800", "--seed", seed,
             "--lose-per-hour", "900", "zeitfang", "1", "/FILTER"});
        const Judged j = judged(o, [](std::vector<Edge>&) {});
        ASSERT_GE(j.states.size(), 30u);
        const std::vector<MinuteRecord::State> first(j.states.begin(), j.states.begin() + 30);
        EXPECT_EQ(count(first, MinuteRecord::wrong), 0);
        EXPECT_EQ(count(first, MinuteRecord::stale), 0);
        EXPECT_GE(count(first, MinuteRecord::right), 20);
    }
}

TEST(FilterEvidence, AFadeOfHalfAnHourShowsNoMinuteFromTwoMinutesInAndTheTimeComesBack) {
    // From 600 s to 2400 s the line is stuck; the minutes begin on the full minute.
    for (const bool level : {false, true}) {
        SCOPED_TRACE(level ? "stuck high" : "stuck low");
        const Judged j = judged(
            receiver_options("2026-12-24 12:00:00", 4260, "1 /FILTER"),
            [level](std::vector<Edge>& edges) {
                const VirtualTime from = seconds(600), to = seconds(2400);
                bool after = false;
                for (const Edge& e : edges) {
                    if (e.at < to) after = e.level;
                }
                std::erase_if(edges, [&](const Edge& e) { return e.at >= from && e.at < to; });
                auto at = std::find_if(edges.begin(), edges.end(),
                                       [to](const Edge& e) { return e.at >= to; });
                at = edges.insert(at, {to, after});
                edges.insert(at, {from, level});
            });
        ASSERT_EQ(j.states.size(), 72u);  // 12:00 to 12:71, the last one begun at the end
        EXPECT_EQ(count(j.states, MinuteRecord::wrong), 0);
        EXPECT_EQ(count(j.states, MinuteRecord::stale), 0);
        // Minutes 12:12 (720 s) to 12:40: nothing.
        for (size_t m = 12; m <= 40; ++m) EXPECT_EQ(j.states[m], MinuteRecord::not_shown) << m;
        // The 30 minutes after it: 24 at least.
        const std::vector<MinuteRecord::State> after(j.states.begin() + 41, j.states.end() - 1);
        EXPECT_GE(count(after, MinuteRecord::right), 24);
    }
}

TEST(FilterEvidence, SpikesInEverySecondLengthenNoDateIntoAnother) {
    // 960 spikes a minute with 90 ms of jitter: the long evidence once added up the 1s that
    // spikes made of 0s into Friday, 24 December 2066 (year 66 and weekday 5 each a 1 more than
    // 26 and 4), shown 70 minutes in.
    const PcsimOptions o = *parse_pcsim_options(
        {"--headless", "--start", "2026-12-24 12:00:00", "--until", "5400", "--seed", "1277",
         "--jitter", "90", "--spikes", "960", "zeitfang", "1", "/FILTER"});
    const RunStats st = run_with_stats(o, "1 /FILTER");
    EXPECT_EQ(st.each_minute.wrong, 0u);
    EXPECT_EQ(st.each_minute.stale, 0u);
    EXPECT_GT(st.each_minute.right, 0u);
}

TEST(FilterEvidence, AfterATenMinuteFadeTheTimeComesBackWithTheFirstMarkOrTheOneAfter) {
    // The minutes begin on the full minute. A fade that ends 1 s into one leaves its frame
    // whole but for its first second: shown at the mark after it, where the PC's clock, set
    // before the fade, agrees. One that ends 38.5 s in leaves too little of the frame: shown a
    // minute later.
    const struct {
        double ends;
        int marks_later;
    } cases[] = {{3601, 0}, {3638.5, 1}};
    for (const char* level : {"low", "high"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << level << ", ends at " << c.ends);
            const std::string fade = std::to_string(c.ends - 600) + ":600:" + std::string(level);
            const PcsimOptions o = *parse_pcsim_options(
                {"--headless", "--start", "2026-12-24 12:00:00", "--until", "3900", "--seed", "3",
                 "--jitter", "20", "--fade", fade, "zeitfang", "1", "/FILTER"});
            const RunStats st = run_with_stats(o, "1 /FILTER");
            EXPECT_EQ(st.each_minute.wrong, 0u);
            EXPECT_EQ(st.each_minute.stale, 0u);
            // Counted to the end of the minute's first second.
            const double shown_by = std::ceil(c.ends / 60) * 60 + 60.0 * c.marks_later + 1 - c.ends;
            EXPECT_GE(st.first_right_after_watched_s, 0);
            EXPECT_LE(st.first_right_after_watched_s, shown_by + 0.1);
        }
    }
}

}  // namespace
