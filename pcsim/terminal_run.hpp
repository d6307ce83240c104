#pragma once
// pcsim on a terminal: the simulated PC's screen drawn in a 25-row window, the terminal's keys
// typed on its keyboard, virtual time held to real time times a speed factor.
#include <chrono>
#include <functional>

#include "pcsim/pc_setup.hpp"
#include "textkit/result.hpp"

// 0 for speed: as fast as the host allows; else the PC's start is real_start. Gives how the run
// ended; the terminal is restored. A run that SIGINT, SIGTERM, SIGHUP or SIGQUIT ended gives that
// signal in exit_signal (else 0), so that what it gathered can still be written. Refused (with
// the message) when there is no terminal of 80x25 to run on.
Result<void> run_on_terminal(PcsimRun& sim, const std::function<void()>& program, double speed,
                             std::chrono::steady_clock::time_point real_start, SimOutcome& outcome,
                             int& exit_signal);
