#pragma once
// What reception adds to a clean signal, drawn from a seed: lost pulses, pulse-length jitter and
// spikes, each from a random stream of its own. The transmitter adds it to its pulses as it makes
// them; pcsim adds it to a replayed recording.
#include <cstdint>
#include <vector>

#include "signal/edge_file.hpp"

struct NoiseRates {
    uint64_t seed = 1;
    double jitter_ms = 0;          // each pulse up to this much longer or shorter
    double spikes_per_minute = 0;  // short extra highs of 3 to 30 ms, on average
    double losses_per_hour = 0;    // pulses lost at random, on average (a pulse a second)
    bool any() const { return jitter_ms > 0 || spikes_per_minute > 0 || losses_per_hour > 0; }
};

struct High {
    VirtualTime from, to;
};

// A stretch in which the module hears nothing and its output sits at one level, from `from` to
// `to`: a fade with an end (a line stuck for good is the transmitter's stuck_level).
struct Fade {
    VirtualTime from = 0, to = 0;
    bool high = false;
};

// Spikes at a rate of their own over a stretch: a burst of interference, on top of the spikes of
// NoiseRates.
struct Burst {
    VirtualTime from = 0, to = 0;
    double spikes_per_minute = 0;
};

// What happens to the line at given times, apart from the noise drawn at its steady rates.
struct LineEvents {
    std::vector<Fade> fades;
    std::vector<Burst> bursts;
    bool any() const { return !fades.empty() || !bursts.empty(); }
};

class ReceptionNoise {
  public:
    explicit ReceptionNoise(const NoiseRates& rates, LineEvents events = {});
    // A pulse that rises at `from` and lasts `length`, as received: added to highs unless it is
    // lost, by chance or because `lost` says so. Every pulse draws its loss and its jitter, lost
    // or not, so that a seed's losses stay the same whatever the jitter, and the other way round.
    void add_pulse(VirtualTime from, VirtualTime length, bool lost, std::vector<High>& highs);
    // The spikes that rise before `to` and were not added yet (the first of them after `from`),
    // each cut at `to`; a burst's spikes too, those that rise within it.
    void add_spikes(VirtualTime from, VirtualTime to, std::vector<High>& highs);
    // The fades over [from, to): a high fade is one high over its part of the stretch, a low
    // fade takes away every high (or part of one) within it. Highs need not be in order.
    void apply_fades(VirtualTime from, VirtualTime to, std::vector<High>& highs) const;

  private:
    // One stream of random numbers (splitmix64), the same on every machine.
    class Random {
      public:
        Random(uint64_t seed, uint64_t stream);
        double uniform(double low, double high);

      private:
        uint64_t state_;
    };
    NoiseRates rates_;
    LineEvents events_;
    Random losses_, jitter_, spikes_;
    double next_spike_ = 0;  // virtual µs of the next spike
    bool spikes_started_ = false;
    // Each burst draws from a stream of its own, so that adding one changes no other spike.
    std::vector<Random> burst_random_;
    std::vector<double> next_burst_spike_;  // virtual µs; each starts at its burst's start
};

// A recorded line with the noise added to each of its highs (jitter moves the fall, a loss takes
// the high away) and spikes over its length; then the bursts' spikes and the fades. A high already
// in progress at the start, or still at the end, stays as it is unless a fade covers it.
EdgeList with_reception_noise(const EdgeList& clean, const NoiseRates& rates,
                              const LineEvents& events = {});
