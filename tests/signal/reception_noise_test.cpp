// Noise added to a recorded line: each high lengthened or shortened by the jitter or lost, spikes
// between them, all from the seed; a high in progress at either end is left as it is.
#include "signal/reception_noise.hpp"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr VirtualTime second = 1'000'000;

// An hour of second pulses of 100 and 200 ms, high at the start (a pulse in progress) and at the
// end (the last one still rising).
EdgeList recorded_hour() {
    EdgeList list;
    list.initial_level = true;
    list.edges.push_back({50'000, false});
    for (VirtualTime s = 1; s < 3600; ++s) {
        list.edges.push_back({s * second, true});
        list.edges.push_back({s * second + (s % 3 == 0 ? 200'000 : 100'000), false});
    }
    list.edges.push_back({3600 * second, true});
    return list;
}

std::map<VirtualTime, VirtualTime> highs_of(const EdgeList& list) {
    std::map<VirtualTime, VirtualTime> highs;  // rise -> length
    for (size_t i = 0; i + 1 < list.edges.size(); ++i) {
        if (list.edges[i].level) highs[list.edges[i].at] = list.edges[i + 1].at - list.edges[i].at;
    }
    return highs;
}

TEST(ReceptionNoise, NoRatesLeaveTheRecordingAsItIs) {
    const EdgeList clean = recorded_hour();
    const EdgeList same = with_reception_noise(clean, {});
    EXPECT_EQ(same.initial_level, clean.initial_level);
    ASSERT_EQ(same.edges.size(), clean.edges.size());
    for (size_t i = 0; i < clean.edges.size(); ++i) {
        EXPECT_EQ(same.edges[i].at, clean.edges[i].at);
        EXPECT_EQ(same.edges[i].level, clean.edges[i].level);
    }
}

TEST(ReceptionNoise, EachFaultAsAskedFromTheSeed) {
    const EdgeList clean = recorded_hour();
    const std::map<VirtualTime, VirtualTime> pulses = highs_of(clean);
    struct Case {
        NoiseRates rates;
        size_t fewest, most;  // highs on the noisy line
    };
    const Case cases[] = {
        {{1, 40, 0, 0}, 3599, 3599},             // every pulse, 40 ms longer or shorter at most
        {{1, 0, 0, 1800}, 1600, 2000},           // about half of them lost
        {{1, 0, 6, 0}, 3599 + 290, 3599 + 420},  // 360 spikes, some merged into pulses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rates.jitter_ms << " ms, " << c.rates.losses_per_hour
                                        << " lost, " << c.rates.spikes_per_minute << " spikes");
        const EdgeList noisy = with_reception_noise(clean, c.rates);
        EXPECT_TRUE(noisy.initial_level);
        EXPECT_EQ(noisy.edges.front().at, 50'000);  // the pulse in progress ends as it did
        EXPECT_EQ(noisy.edges.back().at, 3600 * second);
        EXPECT_TRUE(noisy.edges.back().level);
        const std::map<VirtualTime, VirtualTime> highs = highs_of(noisy);
        EXPECT_GE(highs.size(), c.fewest);
        EXPECT_LE(highs.size(), c.most);
        bool some_moved = false;
        for (const auto& [rise, length] : highs) {
            const auto pulse = pulses.find(rise);
            if (pulse == pulses.end()) {
                // A spike on its own (two that overlap at most), or one that ran into the rise
                // of a pulse.
                const auto next = pulses.lower_bound(rise);
                EXPECT_TRUE(length <= 60'000 ||
                            (next != pulses.end() && next->first - rise < 30'000))
                    << rise;
                continue;
            }
            if (c.rates.spikes_per_minute > 0) continue;  // a spike may run into a pulse
            EXPECT_LE(std::abs(length - pulse->second), 40'000) << rise;
            some_moved |= length != pulse->second;
        }
        EXPECT_EQ(some_moved, c.rates.jitter_ms > 0);
        // The same seed gives the same line; another seed another.
        EXPECT_EQ(highs_of(with_reception_noise(clean, c.rates)), highs);
        NoiseRates other = c.rates;
        other.seed = 2;
        EXPECT_NE(highs_of(with_reception_noise(clean, other)), highs);
    }
}

TEST(ReceptionNoise, FadesAndBurstsOnARecording) {
    const EdgeList clean = recorded_hour();
    struct Case {
        Fade fade;
        bool level_within;
        VirtualTime first_change;  // after the fade's start
    };
    const Case cases[] = {
        {{100 * second + 500'000, 200 * second + 500'000, true}, true, 200 * second + 500'000},
        {{100 * second + 50'000, 200 * second + 50'000, false}, false, 200 * second + 50'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fade.high ? "high" : "low");
        const EdgeList faded = with_reception_noise(clean, {}, {{c.fade}, {}});
        EdgeLine line(faded.initial_level, faded.edges);
        EXPECT_EQ(line.level_at(c.fade.from), c.level_within);
        EXPECT_EQ(line.next_change_after(c.fade.from), c.first_change);
        // Elsewhere the recording is as it was.
        EdgeLine plain(clean.initial_level, clean.edges);
        for (const VirtualTime t : {50 * second + 50'000, 300 * second + 50'000}) {
            EXPECT_EQ(line.level_at(t), plain.level_at(t));
            EXPECT_EQ(line.next_change_after(t), plain.next_change_after(t));
        }
    }
    // A burst of 1200 a minute for a minute: spikes between the pulses there, none elsewhere.
    const EdgeList burst =
        with_reception_noise(clean, {.seed = 4}, {{}, {{600 * second, 660 * second, 1200}}});
    size_t within = 0, outside = 0;
    for (const auto& [rise, length] : highs_of(burst)) {
        if (rise % second == 0) continue;
        (rise >= 600 * second && rise < 660 * second ? within : outside) += 1;
    }
    EXPECT_EQ(outside, 0u);
    EXPECT_GT(within, 700u);
    EXPECT_LT(within, 1250u);
}

}  // namespace
