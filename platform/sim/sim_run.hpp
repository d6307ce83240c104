#pragma once
// Runs one program on a simulated PC and tells how it ended.
#include <cstdint>
#include <functional>

#include "platform/sim/sim_pc.hpp"

struct SimOutcome {
    enum Kind { exited, time_limit, no_more_keys } kind = exited;
    uint8_t exit_code = 0;
};

// Calls program (which ends through program_exit) with pc as the current PC.
SimOutcome run_on_sim(SimPc& pc, const std::function<void()>& program);
