#pragma once
// One play: the edge file read, the command's device found, the outputs opened, the command run
// with the stand-in preloaded, and what it did gathered. Everything that can be refused is
// refused before the command starts (a line without the program's name); after that the play
// ends when the command does, with the command's own ending in the outcome.
#include <cstddef>
#include <string>
#include <vector>

#include "lineplayer/player_options.hpp"
#include "textkit/result.hpp"

struct PlayOutcome {
    double wall_s = 0;               // from the device's first open to the command's end
    double cpu_s = 0;                // the command's user and system time (wait4)
    size_t pulses_played = 0;        // pulses of the edge file that began within wall_s
    std::vector<double> delays_ms;   // for each pulse seen: its beginning to the read that saw it
    std::vector<double> machine_ms;  // how late this machine woke a timer at the same instants
    std::string pulses_table;        // what --pulses writes
    int exit_code = 0;               // the command's; 128 + the signal after a signal
    bool device_opened = false;      // a process of the command opened it through the stand-in
    std::string device;              // the device file that the command's --line names
    int report_fd = -1;              // --report's file, opened before the command started
    int pulses_fd = -1;              // --pulses' file, likewise
};

Result<PlayOutcome> play(const PlayerOptions& options);
