#pragma once
// The command line of pcsim: which program to run on the simulated PC, and how.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calendar/legal_time.hpp"
#include "platform/sim/sim_pc.hpp"
#include "signal/dcf77_transmitter.hpp"
#include "textkit/result.hpp"

enum class Program { zeitfang, portblick };

struct PcsimOptions {
    Program program = Program::zeitfang;
    std::vector<std::string> program_arguments;

    bool headless = false;
    double speed = 1;  // virtual seconds per real second on a terminal; 0: as fast as possible
    std::optional<CivilTime> start;  // German legal time at the start; default: now
    std::optional<double> start_fraction_s;
    std::optional<double> start_ahead_s;  // --start +S / -S: the host's clock at the start, plus S
    std::optional<CivilTime> clock;       // what the PC's clock reads at the start; default: start
    std::optional<double> clock_fraction_s;
    std::optional<VirtualTime> until;
    std::vector<ScriptedKey> keys;

    int receiver_port = 1;  // 1: 378h-37Ah, 2: 278h-27Ah, 0: none
    Dcf77Reception reception;
    std::optional<int64_t> leap_second_minute;  // UTC, Unix seconds
    double clock_drift_ppm = 0;  // the PC's clock against the transmitter, millionths fast
    bool invert = false;         // the module's output is high between pulses, low during one

    std::string replay;  // an edge list that the module's output follows instead
    double replay_scale = 1;
    std::string record;  // the module's output of this run, as an edge list

    bool stats = false;  // what the receiver did against the signal, printed at the end
    std::string plot;    // the run as an SVG picture

    std::string screen_log;  // every settled change of a screen row
    std::string clock_log;
    std::string port_log;

    // Samples for a time daemon: a log in virtual time, or a real daemon (paced to real time).
    std::string ntp_log;
    std::string ntp_sock;
    std::optional<int> ntp_shm;
    bool help = false;     // --help or -h: the usage, nothing else (the rest unread)
    bool version = false;  // --version: the version, nothing else
    bool feeds_a_daemon() const { return !ntp_sock.empty() || ntp_shm.has_value(); }
};

// The options as --name VALUE or --name=VALUE, each at most once, then the program's name and
// its arguments. Refused with one line for the user, without the program's name.
Result<PcsimOptions> parse_pcsim_options(const std::vector<std::string>& args);

// "YYYY-MM-DD HH:MM:SS[.fff]" or "YYYY-MM-DD HH:MM": the fields and the fraction of a second.
bool parse_date_time(const std::string& text, CivilTime& out, double& fraction);
// Keys as pcsim takes them: "T=KEY,..." with T in virtual seconds.
// Added to out, which stays in time order.
Result<void> parse_keys(const std::string& text, std::vector<ScriptedKey>& out);

extern const char* const pcsim_usage;
