#pragma once
// Runs zeitfang on a simulated PC set up as pcsim sets it up, and records how the time line and
// the date line change over the run.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "harness.hpp"
#include "pcsim/pc_setup.hpp"
#include "pcsim/pcsim_options.hpp"
#include "pcsim/run_stats.hpp"
#include "pcsim/screen_log.hpp"
#include "timesignal/zeitfang.hpp"

struct RowChange {
    VirtualTime at;
    std::string text;
};

struct ReceiverRun {
    RunResult result;
    std::vector<RowChange> time_line;  // row 5: the receiver starts with the cursor on row 1
    std::vector<RowChange> date_line;  // row 6
    int64_t start_utc_us = 0;

    // What the row showed at virtual time t (the last change at or before it).
    static std::string at(const std::vector<RowChange>& changes, VirtualTime t) {
        std::string text;
        for (const RowChange& c : changes) {
            if (c.at > t) break;
            text = c.text;
        }
        return text;
    }
    std::string time_line_at(double s) const { return at(time_line, seconds(s)); }
    std::string date_line_at(double s) const { return at(date_line, seconds(s)); }
};

// The seconds count on a time line: columns 7 and 8.
inline std::string count_on(const std::string& time_line) {
    return time_line.size() >= 8 ? time_line.substr(6, 2) : "";
}

// The simulated PC set up as pcsim sets it up for these options; a refusal throws.
inline void set_up_or_throw(const PcsimOptions& options, PcsimRun& sim) {
    if (const Result<void> set_up = set_up_pc(options, 0, sim); !set_up) {
        throw std::runtime_error(set_up.refusal());
    }
}

// Runs zeitfang with these options and watches it with pcsim's statistics (a line that fades or
// sticks watched as pcsim watches it).
inline RunStats run_with_stats(const PcsimOptions& options, const std::string& args) {
    PcsimRun sim;
    set_up_or_throw(options, sim);
    StatsCollector collector;
    collector.watch_line(options.reception);
    collector.attach(sim);
    run_program(
        sim.pc, [&] { zeitfang_program(sim.receiver); }, args);
    return collector.finish(sim);
}

// A run watched from outside as pcsim watches it: the statistics, the screen log (pcsim's
// --screen-log lines) and the screen at the end.
struct WatchedRun {
    RunStats stats;
    std::string screen_log;
    RunResult result;
};

// The lines of a screen log ("SECONDS ROW TEXT"): when a row changed, and what it read then.
struct LoggedRow {
    double at = 0;
    int row = 0;
    std::string text;
};

inline std::vector<LoggedRow> logged_rows(const std::string& screen_log) {
    std::vector<LoggedRow> rows;
    std::istringstream in(screen_log);
    std::string line;
    while (std::getline(in, line)) {
        LoggedRow r;
        std::istringstream fields(line);
        fields >> r.at >> r.row;
        const size_t first = line.find(' ');
        const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second != std::string::npos) r.text = line.substr(second + 1);
        rows.push_back(std::move(r));
    }
    return rows;
}

inline WatchedRun run_watched(const PcsimOptions& options, const std::string& args) {
    PcsimRun sim;
    set_up_or_throw(options, sim);
    StatsCollector collector;
    collector.attach(sim);
    std::ostringstream log;
    ScreenLog screen_log;
    screen_log.attach(sim.pc, log);
    WatchedRun run;
    run.result = run_program(
        sim.pc, [&] { zeitfang_program(sim.receiver); }, args);
    screen_log.finish(sim.pc);
    run.stats = collector.finish(sim);
    run.screen_log = log.str();
    return run;
}

// "2026-12-24 23:57:30.5": German legal time at the start of the run.
inline PcsimOptions receiver_options(const std::string& start, double until_s,
                                     const std::string& args = "1") {
    std::vector<std::string> words = {
        "--headless", "--start", start, "--until", std::to_string(until_s), "zeitfang"};
    for (const BoundedText& w : split_dos_words(args)) words.emplace_back(w.view());
    Result<PcsimOptions> parsed = parse_pcsim_options(words);
    if (!parsed) throw std::runtime_error(parsed.refusal());
    return *parsed;
}

inline ReceiverRun run_receiver(const PcsimOptions& options,
                                const std::function<void(PcsimRun&)>& tweak = {}) {
    PcsimRun sim;
    set_up_or_throw(options, sim);
    if (tweak) tweak(sim);
    ReceiverRun run;
    run.start_utc_us = sim.start_utc_us;
    sim.pc.on_screen_change = [&run](SimPc& pc) {
        for (auto [row, changes] :
             {std::pair{uint8_t{5}, &run.time_line}, {uint8_t{6}, &run.date_line}}) {
            std::string text = pc.screen_row(row);
            if (changes->empty() ? !text.empty() : changes->back().text != text) {
                changes->push_back({pc.now(), std::move(text)});
            }
        }
    };
    std::vector<std::string> args;
    for (const BoundedText& a : sim.pc.arguments) args.emplace_back(a.view());
    std::string line;
    for (const auto& a : args) line += a + ' ';
    run.result = run_program(
        sim.pc, [&] { zeitfang_program(sim.receiver); }, line);
    return run;
}
