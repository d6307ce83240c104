// Which way up the module's line is, decided from the line alone: a line upside down is noticed
// within seconds and followed when it turns back; spikes, jitter, lost pulses or a stuck line
// never turn the reading.
#include "timesignal/filter/line_polarity.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Signal {
    double seconds = 120;
    double upside_down_from_s = -1;  // the wire inverted from here (the module turned round)
    double upside_down_to_s = 1e9;
    double jitter_ms = 0;
    int lost_of_60 = 0;            // pulses lost in each minute, spread over it
    double spikes_per_minute = 0;  // highs of the signal of 3-30 ms anywhere
    double stuck_from_s = -1;      // the wire stays at stuck_high from here on
    bool stuck_high = false;
    bool noise_only = false;  // random highs and lows of 1 ms to 1 s, no signal at all
};

// A small generator of its own, so that the table does not lean on the transmitter's.
uint64_t next(uint64_t& state) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
}
double uniform(uint64_t& state, double low, double high) {
    return low + (high - low) * static_cast<double>(next(state) % 1'000'000) / 1e6;
}

// The wire's level, millisecond by millisecond.
std::vector<bool> wire_of(const Signal& s) {
    const int n = static_cast<int>(s.seconds * 1000);
    std::vector<bool> signal(static_cast<size_t>(n), false);
    uint64_t rng = 2026;
    auto high = [&](double from, double to) {
        for (int t = static_cast<int>(from); t < static_cast<int>(to) && t < n; ++t) {
            if (t >= 0) signal[static_cast<size_t>(t)] = true;
        }
    };
    if (s.noise_only) {
        bool level = false;
        for (double t = 0; t < n;) {
            const double length = uniform(rng, 1, 1000);
            if (level) high(t, t + length);
            level = !level;
            t += length;
        }
    } else {
        for (int second = 0; second < static_cast<int>(s.seconds); ++second) {
            const int in_minute = second % 60;
            if (in_minute == 59) continue;
            if (s.lost_of_60 > 0 && in_minute % (60 / s.lost_of_60) == 1) continue;
            const double length =
                (next(rng) % 2 ? 200 : 100) + uniform(rng, -s.jitter_ms, s.jitter_ms);
            high(second * 1000.0, second * 1000.0 + length);
        }
        const int spikes = static_cast<int>(s.spikes_per_minute * s.seconds / 60);
        for (int i = 0; i < spikes; ++i) {
            const double at = uniform(rng, 0, n);
            high(at, at + uniform(rng, 3, 30));
        }
    }
    std::vector<bool> wire = signal;
    for (int t = 0; t < n; ++t) {
        const double at_s = t / 1000.0;
        if (at_s >= s.upside_down_from_s && at_s < s.upside_down_to_s && s.upside_down_from_s >= 0)
            wire[static_cast<size_t>(t)] = !signal[static_cast<size_t>(t)];
        if (s.stuck_from_s >= 0 && at_s >= s.stuck_from_s)
            wire[static_cast<size_t>(t)] = s.stuck_high;
    }
    return wire;
}

// Fed as the receiver feeds it (every change, with its time): the times the reading turned.
std::vector<double> turns_of(const Signal& s, bool* inverted_at_end = nullptr) {
    const std::vector<bool> wire = wire_of(s);
    LinePolarity p;
    line_polarity_reset(p);
    std::vector<double> turns;
    for (size_t t = 0; t < wire.size(); ++t) {
        if (t > 0 && wire[t] == wire[t - 1]) continue;
        if (line_polarity_feed(p, static_cast<double>(t) + 0.3, wire[t])) {
            turns.push_back(static_cast<double>(t) / 1000);
        }
    }
    if (inverted_at_end) *inverted_at_end = p.inverted;
    return turns;
}

TEST(LinePolarity, NoticesALineUpsideDownAndFollowsItBack) {
    const struct {
        const char* what;
        Signal signal;
        std::vector<double> turn_after_s;  // each turn within `within_s` after these
        double within_s = 7;
    } cases[] = {
        {"upside down from the start", {.upside_down_from_s = 0}, {0}},
        {"upside down, 20 ms of jitter, 15 of 60 pulses lost, 10 spikes a minute",
         {.upside_down_from_s = 0, .jitter_ms = 20, .lost_of_60 = 15, .spikes_per_minute = 10},
         {0},
         12},
        {"upside down across a minute gap", {.seconds = 90, .upside_down_from_s = 55}, {55}},
        {"upside down for a minute, then the right way up again",
         {.seconds = 150, .upside_down_from_s = 0, .upside_down_to_s = 70},
         {0, 70}},
        {"turned round twice, with noise",
         {.seconds = 200,
          .upside_down_from_s = 40,
          .upside_down_to_s = 130,
          .jitter_ms = 25,
          .lost_of_60 = 10,
          .spikes_per_minute = 20},
         {40, 130},
         12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool inverted = false;
        const std::vector<double> turns = turns_of(c.signal, &inverted);
        ASSERT_EQ(turns.size(), c.turn_after_s.size());
        for (size_t i = 0; i < turns.size(); ++i) {
            EXPECT_GT(turns[i], c.turn_after_s[i]);
            EXPECT_LT(turns[i], c.turn_after_s[i] + c.within_s);
        }
        EXPECT_EQ(inverted, turns.size() % 2 == 1);
    }
}

TEST(LinePolarity, NoiseAloneNeverTurnsIt) {
    const struct {
        const char* what;
        Signal signal;
    } cases[] = {
        {"a clean line", {}},
        {"30 ms of jitter, 15 of 60 pulses lost, 60 spikes a minute",
         {.seconds = 600, .jitter_ms = 30, .lost_of_60 = 15, .spikes_per_minute = 60}},
        {"600 spikes a minute", {.seconds = 300, .spikes_per_minute = 600}},
        {"stuck high after a minute", {.stuck_from_s = 61.15, .stuck_high = true}},
        {"stuck low after a minute", {.stuck_from_s = 61.05}},
        {"no signal, only random highs and lows", {.seconds = 1800, .noise_only = true}},
        {"upside down with 600 spikes a minute: it stays upside down",
         {.seconds = 300, .upside_down_from_s = 0, .spikes_per_minute = 600}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> turns = turns_of(c.signal);
        const bool upside_down = c.signal.upside_down_from_s >= 0;
        // An upside-down line may turn the reading once, at its start, and never back.
        EXPECT_LE(turns.size(), upside_down ? 1u : 0u);
    }
}

}  // namespace
