/*
 * Turns the parsed options into a simulated PC with its clock, keys, arguments and receiver line,
 * and turns what the run yields into log lines, a recording and a screen dump. set_up_pc fills a
 * PcsimRun, RunLogs::open then hooks onto its PC and transmitter, and RunLogs::finish writes the
 * rest once the program has ended, so they are called in that order. The run's line stays pulses
 * high throughout; line_inverted is applied where levels go out to the port or into a recording.
 */
#include "pcsim/pc_setup.hpp"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "calendar/civil_date.hpp"
#include "pc/arguments.hpp"
#include "platform/sim/pc_devices.hpp"
#include "portview/portblick.hpp"
#include "signal/edge_file.hpp"
#include "signal/inverted_line.hpp"
#include "signal/reception_noise.hpp"
#include "textkit/cp437.hpp"
#include "textkit/printable_line.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

DosDateTime dos_time_of(const CivilTime& t, double fraction) {
    DosDateTime d;
    d.year = static_cast<uint16_t>(t.year);
    d.month = static_cast<uint16_t>(t.month);
    d.day = static_cast<uint16_t>(t.day);
    d.hour = static_cast<uint16_t>(t.hour);
    d.minute = static_cast<uint16_t>(t.minute);
    d.second = static_cast<uint16_t>(t.second);
    d.microsecond = static_cast<uint32_t>(std::lround(fraction * 1e6));
    // A fraction such as 0.9999996 rounds to 1,000,000, which is no valid microsecond; it is held
    // at 999,999 rather than carried into the second.
    if (d.microsecond > 999'999) d.microsecond = 999'999;
    return d;
}

}  // namespace

// The start comes from start_ahead_s first, then start, then the host's time. Each branch sets
// both the UTC instant, which the transmitter's schedule starts from, and the German legal time,
// which the PC's clock shows unless the options give it another.
Result<void> set_up_pc(const PcsimOptions& options, int64_t now_utc_us, PcsimRun& out) {
    CivilTime start{};
    double fraction = 0;
    if (options.start_ahead_s) {
        out.start_utc_us =
            now_utc_us + static_cast<int64_t>(std::llround(*options.start_ahead_s * 1e6));
        start = berlin_legal_from_utc(floor_div(out.start_utc_us, us_per_second));
        // floor_div rounds down also before 1970, so the fraction is never negative: -1 us is
        // second -1 and fraction 0.999999.
        fraction = static_cast<double>(out.start_utc_us -
                                       floor_div(out.start_utc_us, us_per_second) * us_per_second) /
                   1e6;
    } else if (options.start) {
        start = *options.start;
        fraction = options.start_fraction_s.value_or(0);
        const std::vector<int64_t> instants = berlin_utc_from_legal(start);
        if (instants.empty()) {
            return refused("--start: that hour is skipped when summer time begins");
        }
        // In the hour that autumn repeats, the first of the two.
        out.start_utc_us = instants.front() * us_per_second + static_cast<int64_t>(fraction * 1e6);
    } else {
        out.start_utc_us = now_utc_us;
        start = berlin_legal_from_utc(floor_div(now_utc_us, us_per_second));
        fraction =
            static_cast<double>(now_utc_us - floor_div(now_utc_us, us_per_second) * us_per_second) /
            1e6;
    }
    SimPc& pc = out.pc;
    // A clock given by the options changes only what the PC believes. start_utc_us keeps the true
    // start, so the run can begin with a wrong clock.
    pc.set_clock(options.clock ? dos_time_of(*options.clock, options.clock_fraction_s.value_or(0))
                               : dos_time_of(start, fraction));
    if (options.until) pc.until = *options.until;
    pc.clock_drift_ppm = options.clock_drift_ppm;
    for (const ScriptedKey& k : options.keys) pc.add_key(k);

    if (!options.replay.empty()) {
        std::error_code ec;
        // Opening a directory for reading can succeed on Linux and fail only at the first read, so
        // it is refused by name here. With ec a missing file does not throw; the open below
        // refuses it.
        if (std::filesystem::is_directory(options.replay, ec)) {
            return refused("--replay: " + options.replay + " is a directory");
        }
        std::ifstream file(options.replay);
        if (!file) {
            return refused("--replay: cannot read " + options.replay);
        }
        Result<EdgeList> read = read_edge_list(file, options.replay_scale);
        if (!read) {
            return refused("--replay: " + options.replay + ": " + read.refusal());
        }
        EdgeList list = std::move(*read);
        // The truth is the recording's own; the receiver hears it with the noise asked for.
        out.replay_truth = find_truth(list);
        if (options.reception.noise().any() || options.reception.events().any()) {
            list =
                with_reception_noise(list, options.reception.noise(), options.reception.events());
        }
        out.line = std::make_shared<EdgeLine>(list.initial_level, list.edges);
    } else {
        // Both pointers hold the same object: line for those that only need edges, transmitter for
        // the calls that a replayed list has no use for.
        out.transmitter = std::make_shared<Dcf77Line>(
            Dcf77Schedule{out.start_utc_us, options.leap_second_minute}, options.reception);
        out.line = out.transmitter;
    }
    // Without a module both pointers are null, so a transmitter that is set implies a line that is
    // set. A replay file has still been read and checked by then.
    if (options.receiver_port == 0) out.line = nullptr;
    if (!out.line) out.transmitter = nullptr;
    // `line` stays the signal as the module demodulates it, pulses high, for the statistics;
    // the port reads the module's output, which --invert turns upside down.
    out.line_inverted = options.invert && out.line;
    std::shared_ptr<SignalLine> output = out.line;
    // The wrapper is for the port alone; out.line itself is not touched.
    if (out.line_inverted) output = std::make_shared<InvertedLine>(out.line);
    attach_pc_devices(pc, options.receiver_port == 1 ? output : nullptr,
                      options.receiver_port == 2 ? output : nullptr);

    std::string line;
    // Joined and split again as DOS would do it, so a host argument holding a blank, such as "a
    // b", arrives as two words.
    for (const std::string& a : options.program_arguments) line += a + ' ';
    pc.arguments = split_dos_words(line);
    return {};
}

// The returned function holds sim by reference: sim must outlive it, and the program's state can
// be read there afterwards.
std::function<void()> program_entry(Program p, PcsimRun& sim) {
    if (p == Program::zeitfang) return [&sim] { zeitfang_program(sim.receiver); };
    return [&sim] { portblick_program(sim.viewer); };
}

int pcsim_exit_code(const SimOutcome& outcome) {
    return outcome.kind == SimOutcome::exited ? outcome.exit_code : 124;
}

std::string clock_log_line(const ClockCall& c) {
    char line[80];
    const double at = static_cast<double>(c.at) / 1e6;
    if (c.kind == ClockCall::set_time) {
        std::snprintf(line, sizeof line, "%.3f time %02u:%02u:%02u.%02u %s\n", at, c.a, c.b, c.c,
                      c.d, c.accepted ? "ok" : "refused");
    } else {
        std::snprintf(line, sizeof line, "%.3f date %04u-%02u-%02u %s\n", at, c.a, c.b, c.c,
                      c.accepted ? "ok" : "refused");
    }
    return line;
}

std::string port_log_line(const PortAccess& a) {
    char line[64];
    // A poll loop's identical reads in a row stand on one line with their number.
    if (a.count > 1) {
        // 1200 identical reads give a line such as "R 0379 40 x1200"; a single one has no count.
        std::snprintf(line, sizeof line, "%c %04X %02X x%llu\n", a.write ? 'W' : 'R', a.port,
                      a.value, static_cast<unsigned long long>(a.count));
    } else {
        std::snprintf(line, sizeof line, "%c %04X %02X\n", a.write ? 'W' : 'R', a.port, a.value);
    }
    return line;
}

void write_clock_log(std::ostream& out, const SimPc& pc) {
    for (const ClockCall& c : pc.clock_log()) out << clock_log_line(c);
}

void write_port_log(std::ostream& out, const SimPc& pc) {
    for (const PortAccess& a : pc.port_log()) out << port_log_line(a);
}

Result<void> RunLogs::open_file(File& f, const std::string& path) {
    // An empty path means the file was not asked for. It stays closed, and is_open() is what the
    // rest of the class tests for that.
    if (path.empty()) return {};
    f.path = path;
    f.out.open(path);
    if (!f.out) return refused("cannot write " + path);
    return {};
}

Result<void> RunLogs::open(const PcsimOptions& options, PcsimRun& sim) {
    for (const auto& [file, path] :
         {std::pair{&clock_, &options.clock_log}, std::pair{&port_, &options.port_log},
          std::pair{&record_, &options.record}}) {
        if (Result<void> opened = open_file(*file, *path); !opened) return opened;
    }
    // The hooks capture this, so the RunLogs object must stay alive and in place for as long as
    // the PC can call them. They are set even when no log was asked for, and then drop the entry.
    sim.pc.on_clock_call = [this](const ClockCall& c) {
        if (clock_.out.is_open()) clock_.out << clock_log_line(c);
    };
    sim.pc.on_port_access = [this](const PortAccess& a) {
        if (port_.out.is_open()) port_.out << port_log_line(a);
    };
    // The transmitter's edges of more than a minute ago are no longer asked for: they go to the
    // recording, if any, and are dropped. A replayed list is held whole (it is bounded).
    if (sim.transmitter) {
        if (record_.out.is_open()) {
            // Comparing with != flips a level exactly when the line is inverted: a line that
            // starts low is recorded as starting high. The edges below are treated alike, so that
            // start and edges agree.
            recording_ = std::make_unique<EdgeListWriter>(
                record_.out, sim.transmitter->initial_level() != sim.line_inverted,
                "pcsim: the receiver module's output during one run");
        }
        sim.transmitter->forget_older_than(60 * us_per_second,
                                           [this, inverted = sim.line_inverted](const Edge& e) {
                                               if (recording_)
                                                   recording_->add({e.at, e.level != inverted});
                                           });
    }
    return {};
}

bool RunLogs::finish(PcsimRun& sim, std::ostream& err) {
    // Comes before the files are closed, since the hooks drop an entry that finds its file closed.
    sim.pc.flush_logs();
    if (record_.out.is_open()) {
        if (recording_) {
            // Brings the line up to the end of the run. Edges dropped earlier have reached the
            // recording through the hook, so those still held complete it.
            sim.transmitter->generate_to(sim.pc.now());
            for (const Edge& e : sim.transmitter->edges()) {
                // The line may have been generated past the end of the run; later edges do not
                // belong in the recording.
                if (e.at <= sim.pc.now()) recording_->add({e.at, e.level != sim.line_inverted});
            }
            recording_->finish();
        } else {
            // A replayed list or a run without a module has no streaming writer, so the recording
            // is written here in one go.
            write_recording(record_.out, sim);
        }
    }
    bool ok = true;
    for (File* f : {&clock_, &port_, &record_}) {
        if (!f->out.is_open()) continue;
        // Closing writes out what is still buffered, so a full disk may show only now; the stream
        // is therefore tested after it. The loop goes on after a failure so that each failed file
        // is named.
        f->out.close();
        if (!f->out) {
            err << "pcsim: cannot write " << printable_line(f->path) << '\n';
            ok = false;
        }
    }
    return ok;
}

void write_recording(std::ostream& out, PcsimRun& sim) {
    if (!sim.line) {
        write_edge_list(out, false, {}, sim.pc.now(), "pcsim: no receiver module in this run");
        return;
    }
    sim.line->generate_to(sim.pc.now());
    // As the port reads it: upside down with --invert, so that a replay of it needs none.
    std::vector<Edge> edges = sim.line->edges();
    // Works on a copy, so that the line keeps its pulses high for other readers.
    for (Edge& e : edges) e.level = e.level != sim.line_inverted;
    write_edge_list(out, sim.line->initial_level() != sim.line_inverted, edges, sim.pc.now(),
                    "pcsim: the receiver module's output during one run");
}

void write_screen(std::ostream& out, const TextScreen& screen) {
    for (uint8_t row = 1; row <= TextScreen::rows; ++row) {
        std::string bytes = screen.row_bytes(row);
        // For a blank row find_last_not_of gives npos, and npos + 1 wraps to 0: the whole row is
        // erased and an empty line remains, which keeps the count at 25.
        bytes.erase(bytes.find_last_not_of(' ') + 1);
        // char may be signed; the cast brings codes above 127 back to 128 to 255 before the
        // conversion.
        for (const char c : bytes) out << cp437_to_utf8(static_cast<uint8_t>(c));
        out << '\n';
    }
}
