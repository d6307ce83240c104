/*
 * Adds seeded disturbances to a signal held as intervals of high level, each a High.
 * with_reception_noise pairs a recording's edges into highs, sends the complete ones through
 * add_pulse, appends spikes, applies the fades, then sorts and merges the result back into
 * alternating edges. ReceptionNoise keeps the random streams and the time of the next spike
 * between calls, so a line can also be built stretch by stretch, and results depend on the order
 * of calls.
 */
#include "signal/reception_noise.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Virtual time counts microseconds, so this is one millisecond.
constexpr VirtualTime ms = 1000;

// splitmix64's output function: a bijection that scatters neighbouring inputs over the whole
// range.
uint64_t mix64(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

// A stream starts where the mixed seed and stream number put it. Started from the bare seed,
// splitmix64's state for seed n+1 would be that of seed n one draw on, and neighbouring seeds
// would give the same day shifted by a draw; mixed, they lie far apart on its sequence.
ReceptionNoise::Random::Random(uint64_t seed, uint64_t stream)
    : state_(mix64(mix64(seed) + stream * 0xD1B54A32D192ED03ULL)) {}

double ReceptionNoise::Random::uniform(double low, double high) {
    // The top 53 bits, as many as a double holds exactly, scaled by 2^-53 give a fraction from 0
    // up to but not including 1. Each call takes exactly one step of the stream.
    const uint64_t next = mix64(state_ += 0x9E3779B97F4A7C15ULL);
    return low + (high - low) * static_cast<double>(next >> 11) * 0x1.0p-53;
}

ReceptionNoise::ReceptionNoise(const NoiseRates& rates, LineEvents events)
    : rates_(rates),
      events_(std::move(events)),
      losses_(rates.seed, 1),
      jitter_(rates.seed, 2),
      spikes_(rates.seed, 3) {
    for (size_t i = 0; i < events_.bursts.size(); ++i) {
        const Burst& b = events_.bursts[i];
        // Streams 1 to 3 belong to losses, jitter and steady spikes; bursts number theirs from 16,
        // clear of those.
        burst_random_.emplace_back(rates.seed, 16 + i);
        // Mean gap in microseconds: 30 spikes a minute give 2,000,000. Minus the mean times the
        // log of a uniform draw is an exponentially distributed gap, and the lower bound of 1e-12
        // keeps the log finite.
        const double mean_gap = b.spikes_per_minute > 0 ? 60.0 * 1e6 / b.spikes_per_minute : 0;
        next_burst_spike_.push_back(
            b.spikes_per_minute > 0 ? static_cast<double>(b.from) -
                                          mean_gap * std::log(burst_random_[i].uniform(1e-12, 1))
                                    : static_cast<double>(b.to));
    }
}

void ReceptionNoise::add_pulse(VirtualTime from, VirtualTime length, bool lost,
                               std::vector<High>& highs) {
    const double draw = losses_.uniform(0, 1);
    const double jitter = jitter_.uniform(-1, 1) * rates_.jitter_ms;
    // With a pulse a second, the hourly rate over 3600 is the chance for one pulse: 36 an hour
    // lose a pulse when the draw is under 0.01. Both draws stand above this return so that the
    // streams stay in step.
    if (lost || draw < rates_.losses_per_hour / 3600) return;
    if (rates_.jitter_ms > 0) length += static_cast<VirtualTime>(std::llround(jitter * ms));
    // Jitter may exceed the pulse's length; the floor of 1 ms keeps the fall after the rise.
    highs.push_back({from, from + std::max<VirtualTime>(length, ms)});
}

void ReceptionNoise::add_spikes(VirtualTime from, VirtualTime to, std::vector<High>& highs) {
    for (size_t i = 0; i < events_.bursts.size(); ++i) {
        const Burst& b = events_.bursts[i];
        if (b.spikes_per_minute <= 0) continue;
        const double mean_gap = 60.0 * 1e6 / b.spikes_per_minute;
        Random& random = burst_random_[i];
        double& next = next_burst_spike_[i];
        // A spike must rise before the burst ends but may outlast it; only `to` cuts it. `next`
        // refers to the stored time, so the next call resumes where this one stopped.
        while (next < static_cast<double>(std::min(to, b.to))) {
            const auto at = static_cast<VirtualTime>(next);
            const auto width = static_cast<VirtualTime>(random.uniform(3, 30) * ms);
            highs.push_back({at, std::min(at + width, to)});
            next -= mean_gap * std::log(random.uniform(1e-12, 1));
        }
    }
    if (rates_.spikes_per_minute <= 0) return;
    const double mean_gap = 60.0 * 1e6 / rates_.spikes_per_minute;
    // `from` counts only here, on the first call with a steady rate; later calls go on from
    // next_spike_.
    if (!spikes_started_) {
        next_spike_ = static_cast<double>(from) - mean_gap * std::log(spikes_.uniform(1e-12, 1));
        spikes_started_ = true;
    }
    while (next_spike_ < static_cast<double>(to)) {
        const auto at = static_cast<VirtualTime>(next_spike_);
        const auto width = static_cast<VirtualTime>(spikes_.uniform(3, 30) * ms);
        highs.push_back({at, std::min(at + width, to)});
        // Gaps run from rise to rise, so a spike can start before the last one has fallen. Such
        // overlaps stay in highs.
        next_spike_ -= mean_gap * std::log(spikes_.uniform(1e-12, 1));
    }
}

void ReceptionNoise::apply_fades(VirtualTime from, VirtualTime to, std::vector<High>& highs) const {
    // In the order given: a later fade over an earlier one wins.
    for (const Fade& f : events_.fades) {
        const VirtualTime a = std::max(f.from, from);
        const VirtualTime b = std::min(f.to, to);
        if (a >= b) continue;
        if (f.high) {
            highs.push_back({a, b});
            continue;
        }
        std::vector<High> kept;
        kept.reserve(highs.size());
        // A high across the fade's edges leaves what sticks out: 100 to 200 under a low fade from
        // 150 to 170 becomes 100 to 150 and 170 to 200.
        for (const High& h : highs) {
            if (h.to <= a || h.from >= b) {
                kept.push_back(h);
                continue;
            }
            if (h.from < a) kept.push_back({h.from, a});
            if (h.to > b) kept.push_back({b, h.to});
        }
        highs = std::move(kept);
    }
}

EdgeList with_reception_noise(const EdgeList& clean, const NoiseRates& rates,
                              const LineEvents& events) {
    constexpr VirtualTime before_the_start = std::numeric_limits<VirtualTime>::min();
    constexpr VirtualTime after_the_end = std::numeric_limits<VirtualTime>::max();
    ReceptionNoise noise(rates, events);
    std::vector<High> highs;
    bool level = clean.initial_level;
    // The extreme times mark a rise or fall that the recording does not contain; they never become
    // edges.
    VirtualTime rose = before_the_start;
    for (const Edge& e : clean.edges) {
        if (e.level == level) continue;
        level = e.level;
        if (level) {
            rose = e.at;
        } else if (rose == before_the_start) {
            highs.push_back({rose, e.at});
        } else {
            noise.add_pulse(rose, e.at - rose, false, highs);
        }
    }
    if (level) highs.push_back({rose, after_the_end});
    const VirtualTime end = clean.edges.empty() ? 0 : clean.edges.back().at;
    noise.add_spikes(0, end, highs);
    // Fades come after the spikes, so a low fade silences those too.
    noise.apply_fades(before_the_start, after_the_end, highs);
    // Pulses, spikes and high fades were appended one kind after another; the merge below needs
    // them by rise.
    std::sort(highs.begin(), highs.end(),
              [](const High& a, const High& b) { return a.from < b.from; });
    EdgeList noisy;
    noisy.initial_level = !highs.empty() && highs.front().from == before_the_start;
    for (size_t i = 0; i < highs.size();) {
        // Highs that overlap or touch are one.
        High merged = highs[i];
        // Highs 0 to 100, 90 to 120 and 120 to 130 become one from 0 to 130, so the edges written
        // alternate and strictly advance.
        for (++i; i < highs.size() && highs[i].from <= merged.to; ++i) {
            merged.to = std::max(merged.to, highs[i].to);
        }
        if (merged.from != before_the_start) noisy.edges.push_back({merged.from, true});
        if (merged.to != after_the_end) noisy.edges.push_back({merged.to, false});
    }
    return noisy;
}
