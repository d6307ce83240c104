// /FILTER's reception unit piece by piece: a second read from the line and the phase lock.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "timesignal/reception/phase_histogram.hpp"
#include "timesignal/reception/second_reading.hpp"

namespace {

// The line from 0 ms on: low, then the highs given as (from, to) in ms.
LineHistory line_of(const std::vector<std::pair<double, double>>& highs) {
    LineHistory h;
    line_history_add(h, 0, false);
    for (const auto& [from, to] : highs) {
        line_history_add(h, from, true);
        line_history_add(h, to, false);
    }
    return h;
}

TEST(ReadSecond, PulseAndBitFromTheLevelAcrossTheWindows) {
    const struct {
        const char* what;
        std::vector<std::pair<double, double>> highs;
        bool pulse, bit, sure;
    } cases[] = {
        {"a 0-pulse", {{1000, 1100}}, true, false, true},
        {"a 1-pulse", {{1000, 1200}}, true, true, true},
        {"no pulse", {}, false, false, true},
        {"a 0-pulse 30 ms long", {{1000, 1130}}, true, false, true},
        {"a 1-pulse 30 ms short", {{1000, 1170}}, true, true, true},
        {"a 0-pulse rising 30 ms late", {{1030, 1130}}, true, false, true},
        {"a 1-pulse rising 30 ms early", {{970, 1170}}, true, true, true},
        {"a 1-pulse with a drop-out of 15 ms", {{1000, 1140}, {1155, 1200}}, true, true, true},
        {"a 0-pulse and a spike after it", {{1000, 1100}, {1150, 1170}}, true, false, true},
        {"a pulse of 150 ms", {{1000, 1150}}, true, true, false},
        {"only a spike", {{1020, 1045}}, false, false, true},
        {"a spike, then the pulse", {{975, 985}, {1000, 1200}}, true, true, true},
        {"half a pulse", {{1000, 1050}}, true, false, false},
    };
    for (const auto& c : cases) {
        const SecondReading r = read_second(line_of(c.highs), 1000);
        EXPECT_TRUE(r.seen) << c.what;
        EXPECT_EQ(r.pulse, c.pulse) << c.what;
        if (c.pulse) {
            EXPECT_EQ(r.bit, c.bit) << c.what;
        }
        EXPECT_EQ(r.sure, c.sure) << c.what;
        // The evidence leans the way of the decision, fully where it is sure.
        EXPECT_EQ(r.pulse_evidence >= 0, c.pulse) << c.what;
        if (c.sure) {
            EXPECT_GE(std::fabs(r.pulse_evidence), 0.8) << c.what;
        }
        if (c.pulse && c.sure) {
            EXPECT_GE(r.bit_evidence * (c.bit ? 1 : -1), 0.8) << c.what;
        }
        if (!c.pulse) {
            EXPECT_EQ(r.bit_evidence, 0) << c.what;
        }
    }
    // A line high before the second (stuck, or only noise) gives no evidence at all, and no
    // pulse, least of all a sure 1.
    const SecondReading stuck = read_second(line_of({{300, 1200}}), 1000);
    EXPECT_TRUE(stuck.seen);
    EXPECT_EQ(stuck.pulse_evidence, 0);
    EXPECT_EQ(stuck.bit_evidence, 0);
    EXPECT_FALSE(stuck.pulse || stuck.bit || stuck.sure);
    // A second that began before the first poll is not seen.
    LineHistory late;
    line_history_add(late, 1050, true);
    line_history_add(late, 1200, false);
    EXPECT_FALSE(read_second(late, 1000).seen);
}

// A rise's place in its second, as the library's fmod gives it, to the bit: where the rounded
// quotient is one off (next to whole seconds), at the far end of a long run, below zero, and the
// sign of a zero.
TEST(PhaseLock, PlaceInTheSecondIsTheLibrarysRemainderToTheBit) {
    std::vector<double> times = {0.0,
                                 -0.0,
                                 999.9999999999999,
                                 -999.9999999999999,
                                 0.25,
                                 1e-300,
                                 86'400'000.0 * 365 * 40 + 0.125,
                                 -3'600'000.5};
    for (double second = -5e9; second <= 5e9; second += 1.234567e8) {
        const double whole = 1000 * std::round(second);
        for (double t : {whole, std::nextafter(whole, 1e300), std::nextafter(whole, -1e300),
                         whole + 999.9999, whole - 1e-7}) {
            times.push_back(t);
        }
    }
    for (double t : times) {
        const double want = std::fmod(t, 1000.0);
        const double got = second_remainder_ms(t);
        EXPECT_TRUE(got == want && std::signbit(got) == std::signbit(want))
            << std::hexfloat << t << ": " << got << ", fmod " << want;
    }
}

// Rises of a second pulse every second of a PC clock `ppm` fast, with spikes between and one
// pulse lost, fed as the receiver feeds them: every rise to the histogram, every pulse's own
// rise to the fit.
struct LockRun {
    double ppm;
    double jitter_ms;  // each rise up to this much early or late, in a fixed pattern
};

TEST(PhaseLock, FollowsTheSecondThroughSpikesLossesAndDrift) {
    for (const LockRun run : {LockRun{0, 0}, LockRun{1000, 0}, LockRun{-1000, 0}, LockRun{524, 20},
                              LockRun{-500, 20}}) {
        SCOPED_TRACE(testing::Message() << run.ppm << " ppm, jitter " << run.jitter_ms);
        PhaseHistogram histogram;
        PeriodFit lock;
        const double second = 1000 * (1 + run.ppm * 1e-6);
        auto rise = [&](int k) { return 123.4 + k * second + run.jitter_ms * std::sin(k * 2.1); };
        int takes = 0;
        for (int k = 0; k < 300; ++k) {
            if (k == 150) continue;  // lost
            if (k % 7 == 3)
                takes += phase_histogram_rise(histogram, lock, rise(k) - 430) ? 1 : 0;  // a spike
            takes += phase_histogram_rise(histogram, lock, rise(k)) ? 1 : 0;
            if (k % 11 == 5) takes += phase_histogram_rise(histogram, lock, rise(k) + 610) ? 1 : 0;
            if (lock.held) {
                period_fit_pulse(lock, period_fit_second_at(lock, rise(k) + 40), rise(k));
            }
        }
        EXPECT_EQ(takes, 1);  // taken once, never moved
        ASSERT_TRUE(lock.held);
        // Where the next pulses begin, to a few ms.
        for (int k = 300; k < 303; ++k) {
            const double place = period_fit_place(lock, period_fit_second_at(lock, rise(k) + 40));
            EXPECT_NEAR(place, rise(k) - run.jitter_ms * std::sin(k * 2.1), 3 + run.jitter_ms / 4);
        }
        EXPECT_NEAR(lock.period_ms, second, run.jitter_ms > 0 ? 0.2 : 0.02);
    }
}

TEST(PhaseLock, TakenAgainWhereThePulsesHaveMovedTo) {
    PhaseHistogram histogram;
    PeriodFit lock;
    for (int k = 0; k < 20; ++k) {
        phase_histogram_rise(histogram, lock, k * 1000.0);
        period_fit_pulse(lock, period_fit_second_at(lock, k * 1000.0 + 40), k * 1000.0);
    }
    // The pulses now begin 300 ms later in the PC's second (another receiver plugged in).
    bool moved = false;
    for (int k = 20; k < 40 && !moved; ++k)
        moved = phase_histogram_rise(histogram, lock, k * 1000.0 + 300);
    EXPECT_TRUE(moved);
    EXPECT_NEAR(std::fmod(period_fit_place(lock, 0), 1000), 300, 1);
}

}  // namespace
