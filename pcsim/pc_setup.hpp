#pragma once
// Builds the simulated PC that pcsim (and the scenario tests) run a program on, and writes what
// the run leaves behind.
#include <fstream>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "pcsim/pcsim_options.hpp"
#include "pcsim/recording_truth.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/sim/sim_run.hpp"
#include "portview/portblick.hpp"
#include "signal/dcf77_transmitter.hpp"
#include "signal/edge_file.hpp"
#include "textkit/result.hpp"
#include "timesignal/zeitfang.hpp"

// One run of pcsim: the simulated PC and what it was set up with, the line and the truth that
// the statistics hold the program against.
struct PcsimRun {
    SimPc pc;
    std::shared_ptr<EdgeLine> line;              // the module's output; null without a module
    std::shared_ptr<Dcf77Line> transmitter;      // the same line when the transmitter drives it
    std::optional<RecordingTruth> replay_truth;  // what a replayed recording itself tells
    bool line_inverted = false;                  // the port reads `line` upside down (--invert)
    int64_t start_utc_us = 0;
    Zeitfang receiver;   // zeitfang's state, as the run leaves it
    ViewerState viewer;  // portblick's state, as the run leaves it
};

// Refused (with a message) for a start time that German legal time does not have, and for a
// replay file that cannot be read or is not an edge list.
Result<void> set_up_pc(const PcsimOptions& options, int64_t now_utc_us, PcsimRun& out);
// The program to run on sim.pc, with its state in sim.
std::function<void()> program_entry(Program p, PcsimRun& sim);

// pcsim's exit code for an outcome: the program's, or 124 when time or keys ran out.
int pcsim_exit_code(const SimOutcome& outcome);

// The logs in pcsim's file formats, one entry a line.
std::string clock_log_line(const ClockCall& c);
std::string port_log_line(const PortAccess& a);  // identical reads in a row: " xN"
void write_clock_log(std::ostream& out, const SimPc& pc);
void write_port_log(std::ostream& out, const SimPc& pc);

// pcsim's --clock-log, --port-log and --record, written as the run goes: opened before it (a bad
// path costs no run), each line out as soon as it is known. The PC keeps no log and the
// transmitter's line only its last minute, so that memory stays the same over a run of any
// length, logs asked for or not.
class RunLogs {
  public:
    // Before the run (and before the statistics attach); refused, with a message, when a file
    // cannot be opened.
    Result<void> open(const PcsimOptions& options, PcsimRun& sim);
    // After the run, also one ended by a signal: writes what is left. False when a file could
    // not be written whole; each such file is named on err.
    bool finish(PcsimRun& sim, std::ostream& err);

  private:
    struct File {
        std::string path;
        std::ofstream out;
    };
    static Result<void> open_file(File& f, const std::string& path);
    File clock_, port_, record_;
    std::unique_ptr<EdgeListWriter> recording_;  // the transmitter's line, streamed
};
// The module's output up to the end of the run, for --record.
void write_recording(std::ostream& out, PcsimRun& sim);
// The 25 rows, trailing blanks removed, code page 437 as UTF-8.
void write_screen(std::ostream& out, const TextScreen& screen);
