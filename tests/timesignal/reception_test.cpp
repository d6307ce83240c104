// /FILTER's reception unit piece by piece: a second read from the line, the phase lock, and the
// frame a minute should have.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "calendar/civil_date.hpp"
#include "timesignal/dcf77_layout.hpp"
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
    // A line high before the second (stuck, or only noise) gives no evidence at all.
    const SecondReading stuck = read_second(line_of({{300, 1200}}), 1000);
    EXPECT_TRUE(stuck.seen);
    EXPECT_EQ(stuck.pulse_evidence, 0);
    EXPECT_EQ(stuck.bit_evidence, 0);
    // A second that began before the first poll is not seen.
    LineHistory late;
    line_history_add(late, 1050, true);
    line_history_add(late, 1200, false);
    EXPECT_FALSE(read_second(late, 1000).seen);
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

int64_t utc_minute(int y, int mo, int d, int h, int mi) {
    return days_from_civil(y, mo, d) * 1440 + int64_t{h} * 60 + mi;
}

TEST(GermanSummerTime, FromTheLastSundayOfMarchToTheLastOfOctober) {
    const struct {
        int64_t utc;
        bool summer;
    } cases[] = {
        {utc_minute(2026, 3, 29, 0, 59), false}, {utc_minute(2026, 3, 29, 1, 0), true},
        {utc_minute(2026, 10, 25, 0, 59), true}, {utc_minute(2026, 10, 25, 1, 0), false},
        {utc_minute(2027, 3, 28, 1, 0), true},   {utc_minute(2027, 3, 27, 1, 0), false},
        {utc_minute(2026, 7, 1, 12, 0), true},   {utc_minute(2026, 12, 24, 12, 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(german_summer_time(c.utc), c.summer) << c.utc;
}

// The minutes computed apart from the project: the bits that follow from the time must match.
TEST(ExpectedFrame, MatchesTheIndependentlyComputedMinutes) {
    std::ifstream file(TEST_DATA_DIR "/dcf77-frames.txt");
    ASSERT_TRUE(file);
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string date, time, zone, bits;
        words >> date >> time >> zone >> bits;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        ASSERT_EQ(std::sscanf(date.c_str(), "%d-%d-%d", &y, &mo, &d), 3);
        ASSERT_EQ(std::sscanf(time.c_str(), "%d:%d", &h, &mi), 2);
        const int64_t utc = utc_minute(y, mo, d, h, mi) - (zone == "MESZ" ? 120 : 60);
        const std::array<int8_t, 59> expected = expected_frame_bits(utc);
        for (size_t k = 0; k < 59; ++k) {
            if (expected[k] >= 0) {
                EXPECT_EQ(expected[k], bits[k] - '0') << line << " bit " << k;
            }
        }
        // The readers' layout takes the file's bits apart into the minute of its line.
        std::array<bool, 59> read{};
        for (size_t k = 0; k < 59; ++k) read[k] = bits[k] == '1';
        const FrameFields f = frame_from_bits(read);
        EXPECT_EQ(f.minute_raw, to_bcd(mi)) << line;
        EXPECT_EQ(f.hour_raw, to_bcd(h)) << line;
        EXPECT_EQ(f.day_raw, to_bcd(d)) << line;
        EXPECT_EQ(f.month_raw, to_bcd(mo)) << line;
        EXPECT_EQ(f.year_raw, to_bcd(y % 100)) << line;
        EXPECT_EQ(f.summer_time_bit, zone == "MESZ" ? 1 : 0) << line;
        EXPECT_EQ(f.weekday_raw, weekday_from_days(days_from_civil(y, mo, d))) << line;
        // Only the information bits, R, A1 and A2 are left open.
        int open = 0;
        for (const int8_t b : expected) open += b < 0 ? 1 : 0;
        EXPECT_EQ(open, 17) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 10);
}

}  // namespace
