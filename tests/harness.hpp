#pragma once
// One small harness for whole-program runs on the simulated PC: arguments, the PC's clock, keys
// and the cursor row at the start; screen rows, exit, clock log and port log afterwards.
#include <functional>
#include <string>
#include <vector>

#include "pc/arguments.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/sim/sim_run.hpp"

struct RunResult {
    SimOutcome outcome;
    std::vector<std::string> rows;  // rows[1] .. rows[25], trailing blanks removed
    std::vector<ClockCall> clock_log;
    std::vector<PortAccess> port_log;
    VirtualTime ended_at = 0;

    const std::string& row(int r) const { return rows[static_cast<size_t>(r)]; }
    bool exited_with(uint8_t code) const {
        return outcome.kind == SimOutcome::exited && outcome.exit_code == code;
    }
};

inline VirtualTime seconds(double s) {
    return static_cast<VirtualTime>(s * 1e6);
}

// Keys as they come from the keyboard: a character, or 0 and the scan code.
inline ScriptedKey key_at(double t, uint8_t code) {
    return {seconds(t), {code}};
}
inline ScriptedKey scan_key_at(double t, uint8_t scan) {
    return {seconds(t), {0, scan}};
}

inline RunResult run_program(SimPc& pc, const std::function<void()>& program,
                             const std::string& command_line, uint8_t start_row = 1) {
    pc.arguments = split_dos_words(command_line);
    pc.screen.go_to(1, start_row);
    RunResult r;
    r.outcome = run_on_sim(pc, program);
    r.rows.resize(26);
    for (uint8_t row = 1; row <= 25; ++row) r.rows[row] = pc.screen_row(row);
    r.clock_log = pc.clock_log();
    r.port_log = pc.port_log();
    r.ended_at = pc.now();
    return r;
}
