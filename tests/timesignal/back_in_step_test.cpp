// The plain receiver comes back into step: after a leap second, a spike between two pulses, a
// lost pulse or a pause of the signal, every minute is judged from outside at its first second
// (as pcsim's statistics judge it) and every clock setting against the true time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

#include "platform/sim/pc_devices.hpp"
#include "receiver_harness.hpp"
#include "signal/edge_line.hpp"

namespace {

struct Judged {
    RunPicture picture;
    std::vector<RowChange> time_line;  // every change of row 5, the count included

    // What the time line read at run second `s`.
    std::string time_line_at(double s) const { return ReceiverRun::at(time_line, seconds(s)); }
    // How the minute that begins at `begins_s` (run seconds, to within a second) was judged.
    MinuteRecord::State minute_at(double begins_s) const {
        for (const MinuteRecord& m : picture.minutes) {
            if (std::fabs(static_cast<double>(m.begins) / 1e6 - begins_s) < 1) return m.state;
        }
        return MinuteRecord::unjudged;
    }
};

// The run on the transmitter's line as `shape` leaves its edges (or as sent, without one).
Judged judged(const PcsimOptions& o, const std::function<void(std::vector<Edge>&)>& shape) {
    PcsimRun sim;
    set_up_or_throw(o, sim);
    if (shape) {
        sim.line->generate_to(o.until.value_or(0) + 10 * us_per_second);
        std::vector<Edge> edges = sim.line->edges();
        shape(edges);
        attach_pc_devices(sim.pc, std::make_shared<EdgeLine>(false, edges), nullptr);
    }
    StatsCollector collector;
    collector.keep_picture();
    collector.attach(sim);
    Judged j;
    sim.pc.on_screen_change = [&j, judge = std::move(sim.pc.on_screen_change)](SimPc& pc) {
        judge(pc);
        std::string text = pc.screen_row(5);
        if (j.time_line.empty() || j.time_line.back().text != text) {
            j.time_line.push_back({pc.now(), std::move(text)});
        }
    };
    run_program(
        sim.pc, [&] { zeitfang_program(sim.receiver); }, "1");
    collector.finish(sim);
    j.picture = collector.picture();
    return j;
}

void add_spike(std::vector<Edge>& edges, double at_s) {
    const VirtualTime at = seconds(at_s);
    const auto after =
        std::find_if(edges.begin(), edges.end(), [at](const Edge& e) { return e.at > at; });
    edges.insert(after, {{at, true}, {at + 5000, false}});
}

// Every edge in [from_s, to_s) taken away: the pulses that rise there never come.
void take_away(std::vector<Edge>& edges, double from_s, double to_s) {
    std::erase_if(edges,
                  [&](const Edge& e) { return e.at >= seconds(from_s) && e.at < seconds(to_s); });
}

TEST(BackInStep, EveryMinuteRightAgainFromTheNextMinuteMark) {
    // From 12:00:30 MESZ the search ends at the mark of 12:02 (90 s); the first minute is shown
    // at 12:03 (150 s), and minute 12:0m begins at 30 + 60 (m - 1) s. The faults fall at
    // 12:05:30 (300 s); the frame of that minute is the one shown at 12:06 (330 s).
    const struct {
        const char* what;
        std::function<void(std::vector<Edge>&)> shape;
        double right_from_s;  // every minute from here on is shown right at its first second
    } cases[] = {
        {"clean", {}, 150},
        {"a spike between pulses 30 and 31", [](auto& e) { add_spike(e, 300.5); }, 390},
        {"pulse 30 lost", [](auto& e) { take_away(e, 299.9, 300.3); }, 390},
        // No minute shown, and no clock set, early at a spike in second 59; the search finds
        // the mark of 12:07.
        {"a spike in the gap before 12:06", [](auto& e) { add_spike(e, 329.4); }, 450},
        // Gone from 12:05:30 to 12:13:30 (780 s): right again within three minutes.
        {"the signal gone for 8 minutes", [](auto& e) { take_away(e, 299.9, 779.9); }, 960},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Judged j = judged(receiver_options("2026-06-01 12:00:30", 1200), c.shape);
        for (const MinuteRecord& m : j.picture.minutes) {
            const double begins = static_cast<double>(m.begins) / 1e6;
            // In between, a minute may be missing, or stand stale while the signal is away.
            EXPECT_NE(m.state, MinuteRecord::wrong) << begins;
            if (begins > 149 && (begins < 299 || begins > c.right_from_s - 1)) {
                EXPECT_EQ(m.state, MinuteRecord::right) << begins;
            }
        }
        // The clock is set late by the time the pulse is sampled in, never by a second or more.
        ASSERT_FALSE(j.picture.settings.empty());
        for (const ClockSetting& s : j.picture.settings) {
            EXPECT_TRUE(s.judged);
            EXPECT_NEAR(s.error_s, -0.150, 0.010) << s.at / 1e6;
        }
        EXPECT_GT(j.picture.settings.back().at, seconds(c.right_from_s));
    }
}

TEST(BackInStep, LeapSecondReadInStep) {
    // The leap second at the end of 2026-12-31 23:59 UTC is 00:59:60 MEZ: from 00:55:30 the
    // minute 00:59 begins at 210 s, its second 59 carries a 0-pulse (269 s), the gap follows
    // at 270 s, and 01:00 begins at 271 s.
    PcsimOptions o = receiver_options("2027-01-01 00:55:30", 600);
    o.leap_second_minute = days_from_civil(2026, 12, 31) * 86400 + int64_t{23 * 3600 + 59 * 60};
    const Judged j = judged(o, {});
    for (const MinuteRecord& m : j.picture.minutes) {
        if (m.begins >= seconds(149)) {
            EXPECT_EQ(m.state, MinuteRecord::right) << m.begins / 1e6;
        }
    }
    EXPECT_EQ(j.minute_at(271), MinuteRecord::right);
    EXPECT_EQ(j.time_line_at(269.9), "00:59:59 Uhr MEZ");
    EXPECT_EQ(j.time_line_at(270.9), "00:59:59 Uhr MEZ");
    EXPECT_EQ(j.time_line_at(271.3), "01:00:00 Uhr MEZ");
    // The minute after the leap second sets the clock as any other.
    bool set_at_0100 = false;
    for (const ClockSetting& s : j.picture.settings) {
        EXPECT_NEAR(s.error_s, -0.150, 0.010) << s.at / 1e6;
        set_at_0100 |= std::fabs(static_cast<double>(s.at) / 1e6 - 271.15) < 0.05;
    }
    EXPECT_TRUE(set_at_0100);
}

}  // namespace
