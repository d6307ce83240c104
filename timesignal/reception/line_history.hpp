#pragma once
// The line as it was: the last edges, to look back across a second's windows.
#include <array>

struct LineEdge {
    double at_ms = 0;
    bool high = false;  // the level from at_ms on
};

struct LineHistory {
    static constexpr int size = 512;  // a minute of pulses and a few hundred spikes
    std::array<LineEdge, size> edges{};
    int count = 0;  // edges kept, up to size
    int next = 0;   // where the next edge goes
    bool started = false;
    double first_ms = 0;  // the first poll: nothing is known of the line before it
};

void line_history_add(LineHistory& h, double at_ms, bool high);
// The level since the last edge (low before the first).
bool line_high_now(const LineHistory& h);
// Milliseconds of high level within [from_ms, to_ms); -1 when part of it is no longer (or not
// yet) known.
double line_high_ms(const LineHistory& h, double from_ms, double to_ms);
// The first rise within [from_ms, to_ms] that is a pulse's (the line high for at least
// tune::spike_longest_ms of the tune::pulse_test_span_ms after it); -1 when there is none.
double line_pulse_rise(const LineHistory& h, double from_ms, double to_ms);
