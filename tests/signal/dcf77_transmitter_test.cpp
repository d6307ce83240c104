// The transmitter as the receiver module hears it: pulses from the frames, the minute gap, a leap
// second, and what reception adds.
#include "signal/dcf77_transmitter.hpp"

#include <gtest/gtest.h>

#include <map>

#include "calendar/legal_time.hpp"
#include "station/dcf77_frame.hpp"

namespace {

struct Pulse {
    VirtualTime rise, length;
};

std::vector<Pulse> pulses_of(Dcf77Line& line, VirtualTime until) {
    line.generate_to(until);
    std::vector<Pulse> pulses;
    const auto& edges = line.edges();
    for (size_t i = 0; i + 1 < edges.size(); ++i) {
        if (edges[i].level && edges[i].at >= 0 && edges[i].at < until) {
            pulses.push_back({edges[i].at, edges[i + 1].at - edges[i].at});
        }
    }
    return pulses;
}

// 2026-12-24 23:59:00 MEZ = 22:59 UTC; starting on a minute makes virtual seconds minute seconds.
const int64_t minute_utc = days_from_civil(2026, 12, 24) * 86400 + int64_t{22 * 3600 + 59 * 60};

TEST(Dcf77Transmitter, OnePulseASecondButTheLastCarryingTheFrameOfTheNextMinute) {
    Dcf77Line line({minute_utc * us_per_second, std::nullopt}, {});
    const std::vector<Pulse> pulses = pulses_of(line, 120 * us_per_second);
    ASSERT_EQ(pulses.size(), 118u);
    for (int m = 0; m < 2; ++m) {
        const Dcf77Frame frame = dcf77_frame_for(minute_utc + int64_t{60} * m, false);
        for (int s = 0; s < 59; ++s) {
            const Pulse& p = pulses[static_cast<size_t>(m) * 59 + static_cast<size_t>(s)];
            EXPECT_EQ(p.rise, (m * 60 + s) * us_per_second);
            EXPECT_EQ(p.length, frame.bits[static_cast<size_t>(s)] ? 200'000 : 100'000);
        }
    }
    EXPECT_FALSE(line.level_at(59 * us_per_second + 500'000));  // second 59: no pulse
    EXPECT_EQ(line.next_change_after(58 * us_per_second + 300'000), 60 * us_per_second);
    EXPECT_EQ(line.pulses_sent_by(60 * us_per_second), 60u);
}

TEST(Dcf77Transmitter, LeapSecondAddsA0PulseAsSecond59AndAnnouncesItForAnHour) {
    // A leap second at the end of 2016-12-31 23:59 UTC: 00:59:60 MEZ.
    const int64_t leap_minute =
        days_from_civil(2016, 12, 31) * 86400 + int64_t{23 * 3600 + 59 * 60};
    Dcf77Line line({(leap_minute - 120) * us_per_second, leap_minute}, {});
    const std::vector<Pulse> pulses = pulses_of(line, 240 * us_per_second);
    // Minutes 0 and 1 as usual, minute 2 with 60 pulses, then minute 3 a second later.
    ASSERT_EQ(pulses.size(), 59u * 3 + 60);
    EXPECT_EQ(pulses[59 * 2 + 59].rise, (120 + 59) * us_per_second);
    EXPECT_EQ(pulses[59 * 2 + 59].length, 100'000);
    EXPECT_EQ(pulses[59 * 2 + 60].rise, 181 * us_per_second);  // after a gap of two seconds
    // A2 (second 19) in the frames of the hour before, not after.
    EXPECT_EQ(pulses[19].length, 200'000);
    EXPECT_EQ(pulses[59 * 3 + 19 + 1].length, 100'000);
    EXPECT_EQ(line.utc_at(181 * us_per_second), (leap_minute + 60) * us_per_second);
}

TEST(Dcf77Transmitter, APulseInProgressAtTheStartIsOnTheLine) {
    // 21 ms into second 30 of 23:59: that pulse rose before the run and still runs.
    const Dcf77Frame frame = dcf77_frame_for(minute_utc, false);
    const VirtualTime length = frame.bits[30] ? 200'000 : 100'000;
    Dcf77Line line({(minute_utc + 30) * us_per_second + 21'000, std::nullopt}, {});
    EXPECT_TRUE(line.level_at(0));
    EXPECT_TRUE(line.level_at(length - 22'000));
    EXPECT_EQ(line.next_change_after(0), length - 21'000);
    EXPECT_FALSE(line.level_at(length));
}

TEST(Dcf77Transmitter, ALeapSecondBeforeTheStartMovesNothing) {
    // Leap seconds an hour and a day before the start: UTC keeps whole minutes either side.
    const int64_t start = (minute_utc + 57) * us_per_second + 950'000;
    Dcf77Line plain({start, std::nullopt}, {});
    const VirtualTime until = 200 * us_per_second;
    const std::vector<Pulse> expected = pulses_of(plain, until);
    for (const int64_t before : {int64_t{3600}, int64_t{86400}}) {
        Dcf77Line leapt({start, minute_utc - before}, {});
        const std::vector<Pulse> pulses = pulses_of(leapt, until);
        ASSERT_EQ(pulses.size(), expected.size()) << before;
        for (size_t i = 0; i < pulses.size(); ++i) {
            EXPECT_EQ(pulses[i].rise, expected[i].rise) << before << ' ' << i;
            EXPECT_EQ(pulses[i].length, expected[i].length) << before << ' ' << i;
        }
        EXPECT_EQ(leapt.utc_at(until), start + until);
    }
}

TEST(Dcf77Transmitter, ReceptionFaultsFollowTheSeed) {
    Dcf77Reception noisy;
    noisy.seed = 7;
    noisy.jitter_ms = 20;
    noisy.spikes_per_minute = 6;
    noisy.lose = {10 * us_per_second + 1};  // the pulse of second 11
    Dcf77Line a({minute_utc * us_per_second, std::nullopt}, noisy);
    Dcf77Line b({minute_utc * us_per_second, std::nullopt}, noisy);
    const VirtualTime hour = 3600 * us_per_second;
    a.generate_to(hour);
    b.generate_to(hour);
    ASSERT_EQ(a.edges().size(), b.edges().size());
    EXPECT_TRUE(std::equal(
        a.edges().begin(), a.edges().end(), b.edges().begin(),
        [](const Edge& x, const Edge& y) { return x.at == y.at && x.level == y.level; }));
    EXPECT_FALSE(a.level_at(11 * us_per_second + 50'000));
    EXPECT_TRUE(a.level_at(12 * us_per_second + 50'000));

    size_t spikes = 0;
    const std::vector<Pulse> pulses = pulses_of(a, hour);
    for (const Pulse& p : pulses) {
        const bool merged_into_a_pulse =
            p.rise / us_per_second != (p.rise + p.length) / us_per_second;
        if (p.rise % us_per_second != 0 && !merged_into_a_pulse) {
            ++spikes;
            EXPECT_LE(p.length, 30'000);
        } else {
            EXPECT_GE(p.length, 80'000);  // jitter shortens a 0-pulse by 20 ms at most
        }
    }
    EXPECT_GT(spikes, 250u);  // 6 a minute, some merged into pulses
    EXPECT_LT(spikes, 450u);
}

// The whole seconds whose pulse did not come (no rise there).
std::vector<bool> lost_seconds(Dcf77Line& line, VirtualTime until) {
    std::vector<bool> lost(static_cast<size_t>(until / us_per_second), true);
    for (const Pulse& p : pulses_of(line, until)) {
        if (p.rise % us_per_second == 0) lost[static_cast<size_t>(p.rise / us_per_second)] = false;
    }
    for (size_t s = 59; s < lost.size(); s += 60) lost[s] = false;  // the minute gap
    return lost;
}

TEST(Dcf77Transmitter, EverySeedIsADayOfItsOwn) {
    // Neighbouring seeds, and two further apart: each pair differs, and the losses of one are
    // not those of another moved by a pulse or two (as they would be if a seed only moved the
    // start along one random sequence).
    const std::vector<uint64_t> seeds = {1, 2, 3, 4, 13, 14, 2026, 2027};
    const VirtualTime hour = 3600 * us_per_second;
    Dcf77Reception noisy;
    noisy.jitter_ms = 20;
    noisy.spikes_per_minute = 6;
    noisy.losses_per_hour = 600;
    std::vector<std::vector<Edge>> edges;
    std::vector<std::vector<bool>> lost;
    for (const uint64_t seed : seeds) {
        noisy.seed = seed;
        Dcf77Line line({minute_utc * us_per_second, std::nullopt}, noisy);
        lost.push_back(lost_seconds(line, hour));
        edges.push_back(line.edges());
    }
    const auto same = [](const Edge& x, const Edge& y) {
        return x.at == y.at && x.level == y.level;
    };
    for (size_t a = 0; a < seeds.size(); ++a) {
        for (size_t b = a + 1; b < seeds.size(); ++b) {
            SCOPED_TRACE(testing::Message() << "seeds " << seeds[a] << " and " << seeds[b]);
            EXPECT_FALSE(edges[a].size() == edges[b].size() &&
                         std::equal(edges[a].begin(), edges[a].end(), edges[b].begin(), same));
            // A sixth of the pulses is lost: two unrelated days share a sixth of their losses.
            for (int shift = -3; shift <= 3; ++shift) {
                size_t both = 0, in_a = 0;
                for (size_t s = 3; s + 3 < lost[a].size(); ++s) {
                    in_a += lost[a][s] ? 1 : 0;
                    both += lost[a][s] &&
                                    lost[b][static_cast<size_t>(static_cast<ptrdiff_t>(s) + shift)]
                                ? 1
                                : 0;
                }
                EXPECT_GT(in_a, 450u);
                EXPECT_LT(both, in_a / 4) << "shifted by " << shift;
            }
        }
    }
}

TEST(Dcf77Transmitter, EachFaultHasItsOwnRandomStream) {
    // The same seed with and without losses: every pulse that still comes is as long as before.
    const VirtualTime hour = 3600 * us_per_second;
    Dcf77Reception noisy;
    noisy.seed = 5;
    noisy.jitter_ms = 30;
    noisy.spikes_per_minute = 2;
    Dcf77Line no_losses({minute_utc * us_per_second, std::nullopt}, noisy);
    noisy.losses_per_hour = 900;
    Dcf77Line losses({minute_utc * us_per_second, std::nullopt}, noisy);
    std::map<VirtualTime, VirtualTime> length_at;
    for (const Pulse& p : pulses_of(no_losses, hour)) length_at[p.rise] = p.length;
    size_t compared = 0;
    for (const Pulse& p : pulses_of(losses, hour)) {
        // Pulses on the whole second; a spike merged into a lost pulse stands alone now.
        if (p.rise % us_per_second != 0) continue;
        ASSERT_TRUE(length_at.contains(p.rise)) << p.rise;
        EXPECT_EQ(length_at[p.rise], p.length) << p.rise;
        ++compared;
    }
    EXPECT_GT(compared, 2500u);
    EXPECT_LT(compared, 3540u - 600);
}

TEST(Dcf77Transmitter, APauseLongerThanTheLookAheadEndsForAPollerThatSkips) {
    // Eight minutes of pulses lost from second 10: a poller that jumps from change to change,
    // as the simulated PC does over an idle loop, meets the first pulse after the pause.
    Dcf77Reception pause;
    for (int s = 10; s < 10 + 480; ++s) pause.lose.push_back(s * us_per_second);
    Dcf77Line line({minute_utc * us_per_second, std::nullopt}, pause);
    VirtualTime t = 9 * us_per_second + 500'000;
    ASSERT_FALSE(line.level_at(t));
    while (t != never && !line.level_at(t)) t = line.next_change_after(t);
    EXPECT_EQ(t, 490 * us_per_second);
}

TEST(Dcf77Transmitter, StuckLineStaysAtItsLevel) {
    for (const bool level : {false, true}) {
        Dcf77Reception stuck;
        stuck.stuck_level = level;
        stuck.stuck_at = 10'500'000;
        Dcf77Line line({minute_utc * us_per_second, std::nullopt}, stuck);
        EXPECT_TRUE(line.level_at(10'050'000));
        EXPECT_EQ(line.level_at(10'600'000), level);
        EXPECT_EQ(line.level_at(500 * us_per_second), level);
        EXPECT_EQ(line.next_change_after(11 * us_per_second), never);
    }
}

}  // namespace
