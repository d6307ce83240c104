// /FILTER's receiver piece by piece: a second read from the line, the phase lock, the frame a
// minute should have, and the show rule.
#include "timesignal/reception.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "calendar/civil_date.hpp"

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
        EXPECT_EQ(r.confidence >= 40, c.sure) << c.what;
    }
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
        PhaseLock lock;
        const double second = 1000 * (1 + run.ppm * 1e-6);
        auto rise = [&](int k) { return 123.4 + k * second + run.jitter_ms * std::sin(k * 2.1); };
        int takes = 0;
        for (int k = 0; k < 300; ++k) {
            if (k == 150) continue;                                                 // lost
            if (k % 7 == 3) takes += phase_lock_rise(lock, rise(k) - 430) ? 1 : 0;  // a spike
            takes += phase_lock_rise(lock, rise(k)) ? 1 : 0;
            if (k % 11 == 5) takes += phase_lock_rise(lock, rise(k) + 610) ? 1 : 0;
            if (lock.held) {
                phase_lock_pulse(lock, phase_lock_second_at(lock, rise(k) + 40), rise(k));
            }
        }
        EXPECT_EQ(takes, 1);  // taken once, never moved
        ASSERT_TRUE(lock.held);
        // Where the next pulses begin, to a few ms.
        for (int k = 300; k < 303; ++k) {
            const double place = phase_lock_place(lock, phase_lock_second_at(lock, rise(k) + 40));
            EXPECT_NEAR(place, rise(k) - run.jitter_ms * std::sin(k * 2.1), 3 + run.jitter_ms / 4);
        }
        EXPECT_NEAR(lock.period_ms, second, run.jitter_ms > 0 ? 0.2 : 0.02);
    }
}

TEST(PhaseLock, TakenAgainWhereThePulsesHaveMovedTo) {
    PhaseLock lock;
    for (int k = 0; k < 20; ++k) {
        phase_lock_rise(lock, k * 1000.0);
        phase_lock_pulse(lock, phase_lock_second_at(lock, k * 1000.0 + 40), k * 1000.0);
    }
    // The pulses now begin 300 ms later in the PC's second (another receiver plugged in).
    bool moved = false;
    for (int k = 20; k < 40 && !moved; ++k) moved = phase_lock_rise(lock, k * 1000.0 + 300);
    EXPECT_TRUE(moved);
    EXPECT_NEAR(std::fmod(phase_lock_place(lock, 0), 1000), 300, 1);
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
        // Only the information bits, R, A1 and A2 are left open.
        int open = 0;
        for (const int8_t b : expected) open += b < 0 ? 1 : 0;
        EXPECT_EQ(open, 17) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 10);
}

// A frame read whole and sure, as the transmitter sends the minute utc.
FrameReading reading_of(int64_t utc) {
    FrameReading f;
    const std::array<int8_t, 59> e = expected_frame_bits(utc);
    for (size_t k = 0; k < 59; ++k) {
        f.bits[k] = e[k] == 1;
        f.seen[k] = true;
        f.sure[k] = true;
    }
    return f;
}

TEST(ShowRule, AFrameAloneMustBeSoundWithAtMostOneDoubtPerParity) {
    const int64_t christmas = utc_minute(2026, 12, 24, 22, 59);  // 23:59 MEZ
    const int64_t autumn = utc_minute(2026, 10, 25, 0, 30);      // 02:30 MESZ, repeated at 01:30
    const struct {
        const char* what;
        int64_t utc;
        std::vector<size_t> doubtful, unseen, flipped;
        int64_t shown;  // -1: not shown
    } cases[] = {
        {"whole and sure", christmas, {}, {}, {}, christmas},
        {"one doubt in each parity group", christmas, {23, 31, 50}, {}, {}, christmas},
        {"a doubt outside the time code", christmas, {3, 15, 16, 19}, {}, {}, christmas},
        {"two doubts under the minute's parity", christmas, {22, 24}, {}, {}, -1},
        {"seconds 0-20 before the first poll", christmas, {}, {0, 5, 17, 18, 20}, {}, christmas},
        {"a doubtful start bit", christmas, {0}, {}, {}, -1},
        {"a parity read wrong", christmas, {}, {}, {35}, -1},
        {"two date bits read wrong", christmas, {}, {}, {36, 37}, -1},  // wrong weekday
        {"zone not read, an hour autumn repeats", autumn, {17, 18}, {}, {}, -1},
        {"zone read, an hour autumn repeats", autumn, {}, {}, {}, autumn},
        {"zone read against the date", christmas, {}, {}, {17, 18}, -1},
    };
    for (const auto& c : cases) {
        FrameReading f = reading_of(c.utc);
        for (size_t k : c.doubtful) {
            f.sure[k] = false;
            f.bits[k] = !f.bits[k];  // a doubt that read wrong
        }
        for (size_t k : c.unseen) {
            f.seen[k] = f.sure[k] = false;
            f.bits[k] = false;
        }
        for (size_t k : c.flipped) f.bits[k] = !f.bits[k];
        EXPECT_EQ(frame_alone_minute(f), c.shown) << c.what;
    }
}

TEST(ShowRule, APredictedMinuteIsShownWhereTheFrameAgreesWithIt) {
    const int64_t m = utc_minute(2012, 1, 10, 0, 52);
    const struct {
        const char* what;
        int64_t frame_of;
        size_t doubtful, contradicting;
        bool agrees;
    } cases[] = {
        {"the frame of that minute", m, 0, 0, true},
        {"eight bits in doubt", m, 8, 0, true},
        {"nine bits in doubt", m, 9, 0, false},
        {"one bit surely wrong", m, 0, 1, true},
        {"one surely wrong and seven in doubt", m, 7, 1, true},
        {"two surely wrong", m, 0, 2, false},
        {"the minute after", m + 1, 0, 0, false},
        {"the minute after, its differences in doubt", m + 1, 3, 0, false},
    };
    for (const auto& c : cases) {
        FrameReading f = reading_of(c.frame_of);
        // Doubts and errors fall on the date's bits, which two neighbouring minutes share.
        for (size_t k = 0; k < c.doubtful; ++k) f.sure[36 + k] = false;
        for (size_t k = 0; k < c.contradicting; ++k) f.bits[50 + k] = !f.bits[50 + k];
        EXPECT_EQ(frame_agrees(f, m), c.agrees) << c.what;
    }
}

}  // namespace
