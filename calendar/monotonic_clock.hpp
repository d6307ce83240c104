#pragma once
// The machine's steady clock (CLOCK_MONOTONIC), the one the real programs measure waits and
// edges with: it never steps when the time of day is set, and the kernel stamps GPIO edge
// events and arms timers on it.
#include <cstdint>
#include <ctime>

inline int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}
