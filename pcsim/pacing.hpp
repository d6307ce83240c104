#pragma once
// Virtual time held to the host's real time times a speed factor: virtual `virtual_start` is
// real `real_start`, and each virtual second after it comes 1/speed real seconds later.
#include <chrono>
#include <functional>

#include "platform/sim/sim_pc.hpp"

struct Pacing {
    double speed = 1;
    VirtualTime virtual_start = 0;
    std::chrono::steady_clock::time_point real_start;
};

// For on_advance. While the PC is ahead of real time it waits: `wait_ms` (which may return early,
// for a key) for whole milliseconds, a precise sleep for the rest. Behind it, at speed 1 or
// less, the host was busy, and that much time has passed for the PC too. Faster than real time a
// late wake-up of the host would be magnified into lost pulses, so there the PC keeps its time.
void hold_to_real_time(SimPc& pc, const Pacing& pacing, const std::function<void(int)>& wait_ms);
