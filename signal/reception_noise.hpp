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

class ReceptionNoise {
  public:
    explicit ReceptionNoise(const NoiseRates& rates);
    // A pulse that rises at `from` and lasts `length`, as received: added to highs unless it is
    // lost, by chance or because `lost` says so. Every pulse draws its loss and its jitter, lost
    // or not, so that a seed's losses stay the same whatever the jitter, and the other way round.
    void add_pulse(VirtualTime from, VirtualTime length, bool lost, std::vector<High>& highs);
    // The spikes that rise before `to` and were not added yet (the first of them after `from`),
    // each cut at `to`.
    void add_spikes(VirtualTime from, VirtualTime to, std::vector<High>& highs);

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
    Random losses_, jitter_, spikes_;
    double next_spike_ = 0;  // virtual µs of the next spike
    bool spikes_started_ = false;
};

// A recorded line with the noise added to each of its highs (jitter moves the fall, a loss takes
// the high away) and spikes over its length. A high already in progress at the start, or still
// at the end, stays as it is.
EdgeList with_reception_noise(const EdgeList& clean, const NoiseRates& rates);
