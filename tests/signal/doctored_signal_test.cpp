// The transmitter's doctored signals: frames of another time that keep every parity, bits turned
// over in one frame, a leap second announced that never comes, a fade that ends, a burst of
// spikes. The transmitter's own time (utc_at) stays the truth through all of them.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "calendar/legal_time.hpp"
#include "signal/dcf77_transmitter.hpp"
#include "station/dcf77_frame.hpp"

namespace {

constexpr VirtualTime ms = 1000;
constexpr VirtualTime s = us_per_second;

int64_t utc(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi) {
    return days_from_civil(y, m, d) * 86400 + int64_t{h} * 3600 + int64_t{mi} * 60;
}

// 2026-12-24 22:59 UTC (23:59 MEZ): the run starts on a minute, so minute k begins at k * 60 s.
const int64_t start_minute = utc(2026, 12, 24, 22, 59);

Dcf77Line line_with(const Dcf77Reception& r) {
    return Dcf77Line({start_minute * us_per_second, std::nullopt}, r);
}

// The frame the line sends in minute k, read off its pulses as a receiver reads them: a pulse
// longer than 150 ms is a 1. Every second must have its pulse.
std::array<uint8_t, 59> frame_sent(Dcf77Line& line, int64_t k) {
    std::array<uint8_t, 59> bits{};
    line.generate_to((k + 1) * 60 * s);
    for (int64_t second = 0; second < 59; ++second) {
        const VirtualTime rise = (k * 60 + second) * s;
        EXPECT_TRUE(line.level_at(rise)) << "minute " << k << " second " << second;
        const VirtualTime fall = line.next_change_after(rise);
        bits[static_cast<size_t>(second)] = fall - rise > 150 * ms ? 1 : 0;
    }
    return bits;
}

int bcd(const std::array<uint8_t, 59>& bits, size_t first, size_t width) {
    static constexpr int weights[] = {1, 2, 4, 8, 10, 20, 40, 80};
    int v = 0;
    for (size_t i = 0; i < width; ++i) v += bits[first + i] * weights[i];
    return v;
}

bool even(const std::array<uint8_t, 59>& bits, size_t first, size_t last) {
    int ones = 0;
    for (size_t i = first; i <= last; ++i) ones += bits[i];
    return ones % 2 == 0;
}

// What a frame tells, decoded apart from the encoder: the legal minute and its zone.
struct Told {
    int year, month, day, hour, minute;
    bool summer;
    bool operator==(const Told&) const = default;
};

Told told_by(const std::array<uint8_t, 59>& bits) {
    return {2000 + bcd(bits, 50, 8), bcd(bits, 45, 5), bcd(bits, 36, 6),
            bcd(bits, 29, 6),        bcd(bits, 21, 7), bits[17] == 1};
}

// The legal minute that a frame sent during the UTC minute m announces.
Told announced_for(int64_t m) {
    const CivilTime t = berlin_legal_from_utc(m + 60);
    return {t.year, t.month, t.day, t.hour, t.minute, berlin_is_summer(m + 60)};
}

TEST(DoctoredSignal, LyingFramesKeepEveryParityAndTellTheShiftedTime) {
    struct Case {
        const char* name;
        int64_t shift_minutes;
        int32_t shift_years;
        int64_t first_lie;  // what the first lying frame (minute 2) is the frame of
    };
    const int64_t minute_2 = start_minute + 120;
    const Case cases[] = {
        {"an hour on", 60, 0, minute_2 + 3600},
        {"a minute back", -1, 0, minute_2 - 60},
        {"a day on", 1440, 0, minute_2 + 86400},
        {"a year on", 0, 1, utc(2027, 12, 24, 23, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Dcf77Reception r;
        // From the minute in progress 30 s into minute 2, three frames in a row.
        r.lies = {{150 * s, 3, c.shift_minutes, c.shift_years}};
        Dcf77Line line = line_with(r);
        for (int64_t k = 0; k < 7; ++k) {
            SCOPED_TRACE(k);
            const std::array<uint8_t, 59> bits = frame_sent(line, k);
            EXPECT_TRUE(even(bits, 21, 28));
            EXPECT_TRUE(even(bits, 29, 35));
            EXPECT_TRUE(even(bits, 36, 58));
            EXPECT_EQ(bits[20], 1);
            EXPECT_NE(bits[17], bits[18]);
            const bool lies = k >= 2 && k < 5;
            const int64_t truth = start_minute + 60 * k;
            EXPECT_EQ(told_by(bits), announced_for(lies ? c.first_lie + 60 * (k - 2) : truth));
            // The truth is the transmitter's time, whatever the frame says.
            EXPECT_EQ(line.utc_at(k * 60 * s), truth * us_per_second);
        }
    }
}

TEST(DoctoredSignal, BitsTurnedOverInOneFrameOnly) {
    Dcf77Line clean = line_with({});
    Dcf77Reception r;
    r.flips = {{200 * s, {21, 30}}};  // the minute's and the hour's lowest bits in minute 3
    Dcf77Line flipped = line_with(r);
    for (int64_t k = 0; k < 5; ++k) {
        SCOPED_TRACE(k);
        const std::array<uint8_t, 59> want = frame_sent(clean, k);
        const std::array<uint8_t, 59> got = frame_sent(flipped, k);
        for (size_t bit = 0; bit < 59; ++bit) {
            const bool turned = k == 3 && (bit == 21 || bit == 30);
            EXPECT_EQ(got[bit] != want[bit], turned) << bit;
        }
        EXPECT_EQ(even(got, 21, 28), k != 3);
        EXPECT_EQ(even(got, 29, 35), k != 3);
    }
}

TEST(DoctoredSignal, LeapSecondWarnedForAStretchWithoutALeapSecond) {
    Dcf77Reception r;
    r.leap_warnings = {{100 * s, 250 * s}};  // overlaps minutes 1 to 4
    Dcf77Line line = line_with(r);
    for (int64_t k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        const std::array<uint8_t, 59> bits = frame_sent(line, k);
        EXPECT_EQ(bits[19], k >= 1 && k <= 4 ? 1 : 0);
        EXPECT_EQ(told_by(bits), announced_for(start_minute + 60 * k));
        // No second is inserted: every minute has its gap at second 59.
        EXPECT_FALSE(line.level_at((k * 60 + 59) * s + 500 * ms));
        EXPECT_TRUE(line.level_at((k + 1) * 60 * s));
    }
    EXPECT_EQ(line.utc_at(360 * s), (start_minute + 360) * us_per_second);
    EXPECT_EQ(line.pulses_sent_by(360 * s - 1), 6u * 59);
}

TEST(DoctoredSignal, AFadeHoldsItsLevelAndEndsWhereAsked) {
    struct Case {
        bool high;
        VirtualTime from, to;  // across two minute marks, ending mid-second or mid-pulse
        VirtualTime next_change;
    };
    const Case cases[] = {
        // Ends between pulses: the line falls there.
        {true, 130 * s + 500 * ms, 250 * s + 500 * ms, 250 * s + 500 * ms},
        // Ends within a pulse (second 10 carries a 0): the pulse's rest rises there.
        {false, 130 * s + 50 * ms, 250 * s + 50 * ms, 250 * s + 50 * ms},
        // A fade high that ends within a pulse runs into it: the line falls at the pulse's end.
        {true, 130 * s + 500 * ms, 250 * s + 50 * ms, 250 * s + 100 * ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.high ? "high " : "low ") << c.from << " to " << c.to);
        Dcf77Reception noisy;
        noisy.seed = 3;
        noisy.jitter_ms = 0;
        noisy.spikes_per_minute = 20;
        Dcf77Line clean = line_with(noisy);
        noisy.fades = {{c.from, c.to, c.high}};
        Dcf77Line faded = line_with(noisy);
        const VirtualTime until = 420 * s;
        clean.generate_to(until);
        faded.generate_to(until);
        EXPECT_EQ(faded.level_at(c.from), c.high);
        EXPECT_EQ(faded.next_change_after(c.from), c.next_change);
        EXPECT_EQ(faded.level_at(c.next_change - 1), c.high);
        // Before and after the fade the line is the same as without it, spikes and all.
        auto outside = [&](Dcf77Line& l) {
            std::vector<Edge> kept;
            for (const Edge& e : l.edges()) {
                if ((e.at < c.from || e.at > c.next_change) && e.at < until) kept.push_back(e);
            }
            return kept;
        };
        const std::vector<Edge> want = outside(clean), got = outside(faded);
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].at, want[i].at) << i;
            EXPECT_EQ(got[i].level, want[i].level) << i;
        }
        // The pulses still count as sent: the transmitter sent them, the module lost them.
        EXPECT_EQ(faded.pulses_sent_by(until - 1), clean.pulses_sent_by(until - 1));
    }
}

TEST(DoctoredSignal, ABurstAddsSpikesWithinItsStretchOnly) {
    Dcf77Reception noisy;
    noisy.seed = 9;
    noisy.spikes_per_minute = 6;
    Dcf77Line plain = line_with(noisy);
    noisy.bursts = {{600 * s, 720 * s, 600}};  // two minutes of 600 a minute
    Dcf77Line burst = line_with(noisy);
    const VirtualTime until = 900 * s;
    plain.generate_to(until);
    burst.generate_to(until);
    // The line's other spikes are drawn as before: outside the burst nothing changed.
    auto between = [](Dcf77Line& l, VirtualTime from, VirtualTime to) {
        std::vector<Edge> kept;
        for (const Edge& e : l.edges()) {
            if (e.at >= from && e.at < to) kept.push_back(e);
        }
        return kept;
    };
    for (const auto& [from, to] : {std::pair{VirtualTime{0}, 600 * s}, {721 * s, until}}) {
        const std::vector<Edge> want = between(plain, from, to), got = between(burst, from, to);
        ASSERT_EQ(got.size(), want.size()) << from;
        for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i].at, want[i].at) << i;
    }
    // 1200 spikes of 3 to 30 ms, some run together or into a pulse.
    size_t rises_between_pulses = 0;
    for (const Edge& e : between(burst, 600 * s, 720 * s)) {
        if (e.level && e.at % s != 0) ++rises_between_pulses;
    }
    EXPECT_GT(rises_between_pulses, 800u);
    EXPECT_LT(rises_between_pulses, 1250u);
}

}  // namespace
