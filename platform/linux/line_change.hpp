#pragma once
// A change of the receiver's line as the Linux realisation observed it, delivered once to each
// of its observers (the pacing of the reads, the time daemon's feed, the service's figures and
// --record), so that none of them works the change out again from the status byte.
#include <cstdint>

struct LineChange {
    bool high = false;  // the level after the change
    // When the change came: the kernel's time of the edge where the device gives one (a GPIO
    // line's event, the moment TIOCMIWAIT came back for a rise), else the moment of the read
    // that found it; the same instant on both clocks.
    int64_t monotonic_ns = 0;
    int64_t realtime_ns = 0;
    // The changes counted from 1 on; 0 is the level the first read found, which is no change.
    uint32_t serial = 0;
    // How much earlier the edge may have come: 0 where the device timed or reported it, else the
    // time since the read before the one that found it (the line was seen at its old level then).
    int64_t uncertainty_ns = 0;
};

// A change timed closely enough for a sample of the time daemon: a second's edge known to 15 ms
// at worst. A printer port whose interrupt tells only the other edge of the pulse, read seldom,
// knows it less well.
constexpr int64_t sample_timing_limit_ns = 15'000'000;
inline bool line_change_timed(const LineChange& change) {
    return change.uncertainty_ns <= sample_timing_limit_ns;
}

class LineObserver {
  public:
    virtual ~LineObserver() = default;
    virtual void line_changed(const LineChange& change) = 0;
};
