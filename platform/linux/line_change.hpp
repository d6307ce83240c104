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
};

class LineObserver {
  public:
    virtual ~LineObserver() = default;
    virtual void line_changed(const LineChange& change) = 0;
};
