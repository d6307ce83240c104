#pragma once
// The command line of line-player:
//
//   line-player [OPTION...] EDGEFILE -- COMMAND [ARGUMENT...]
//
// The options are read as zeitfang's (--name VALUE or --name=VALUE, each at most once); the
// edge file and the command after "--" follow them. Refused with one German line, without the
// program's name; what it quotes of the command line shows no control character.
#include <string>
#include <vector>

#include "textkit/result.hpp"

struct PlayerOptions {
    std::string source_kind;  // --source parport|serial|gpio; empty: the kind that --line names
    double replay_scale = 1;  // --replay-scale F: the edge file's times multiplied by F
    std::string faults;       // --busy, --denied, --silent, --invert as "busy,invert," in order
    std::string gpio_lines;   // --gpio-lines N: how many lines the stand-in chip has
    bool quiet = false;       // --quiet: no summary line
    std::string device_log;   // --device-log FILE: every call on the device, appended
    std::string report;       // --report FILE: the figures, one "name value" a line
    std::string pulses;       // --pulses FILE: each pulse seen and its delay
    bool help = false;
    bool version = false;
    std::string edge_file;
    std::vector<std::string> command;  // the command and its arguments, never empty
};

Result<PlayerOptions> take_player_options(const std::vector<std::string>& args);

// What --help prints, every line ending in a newline.
std::string player_usage();
