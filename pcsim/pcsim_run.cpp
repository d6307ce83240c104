#include "pcsim/pcsim_run.hpp"

#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pc/parallel_port_facts.hpp"
#include "pcsim/ntp_output.hpp"
#include "pcsim/output_files.hpp"
#include "pcsim/pacing.hpp"
#include "pcsim/pc_setup.hpp"
#include "pcsim/plot_svg.hpp"
#include "pcsim/run_stats.hpp"
#include "pcsim/screen_log.hpp"
#include "pcsim/stop_signals.hpp"
#include "pcsim/terminal_run.hpp"
#include "terminal/terminal.hpp"
#include "textkit/printable_line.hpp"

namespace {

int64_t host_now_utc_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

int run_pcsim(const PcsimOptions& options) {
    PcsimRun sim;
    // The start of the run in both of the host's clocks: virtual time 0 is this moment.
    const int64_t host_now_us = host_now_utc_us();
    const auto real_start = std::chrono::steady_clock::now();
    if (const Result<void> set_up = set_up_pc(options, host_now_us, sim); !set_up) {
        std::cerr << "pcsim: " << printable_line(set_up.refusal()) << '\n';
        return 2;
    }
    NtpOutputs ntp;
    if (const Result<void> opened = ntp.open_senders(options); !opened) {
        std::cerr << "pcsim: " << printable_line(opened.refusal()) << '\n';
        return 2;
    }
    // Every refusal comes before the first file is opened (and emptied): a run refused at its
    // start leaves the user's files as they were.
    if (!options.headless) {
        if (const Result<void> usable = terminal_usable("pcsim"); !usable) {
            std::cerr << usable.refusal() << '\n';
            return 2;
        }
    }
    if (const Result<void> checked = check_output_files(options); !checked) {
        std::cerr << "pcsim: " << printable_line(checked.refusal()) << '\n';
        return 2;
    }
    RunLogs logs;
    if (const Result<void> opened = logs.open(options, sim); !opened) {
        std::cerr << "pcsim: " << printable_line(opened.refusal()) << '\n';
        return 2;
    }
    if (const Result<void> opened = ntp.open_log(options); !opened) {
        std::cerr << "pcsim: " << printable_line(opened.refusal()) << '\n';
        return 2;
    }
    ntp.attach(sim);
    StatsCollector collector;
    // The picture is written after the run, to a file opened before it.
    std::ofstream plot_file;
    if (!options.plot.empty()) {
        plot_file.open(options.plot);
        if (!plot_file) {
            std::cerr << "pcsim: cannot write " << printable_line(options.plot) << '\n';
            return 2;
        }
        collector.keep_picture();
    }
    if (options.stats || !options.plot.empty()) {
        collector.watch_line(options.reception);
        collector.attach(sim, options.receiver_port == 2 ? lpt2_status : lpt1_status);
    }
    // The screen log streams as the run goes: opened before it, so that a bad path costs no run.
    std::ofstream screen_file;
    ScreenLog screen_log;
    if (!options.screen_log.empty()) {
        screen_file.open(options.screen_log);
        if (!screen_file) {
            std::cerr << "pcsim: cannot write " << printable_line(options.screen_log) << '\n';
            return 2;
        }
        screen_log.attach(sim.pc, screen_file);
    }
    SimOutcome outcome;
    bool screen_ok = true;
    int exit_signal = 0;
    if (options.headless) {
        // A real daemon reads the samples in real time: the headless PC keeps to it too.
        const Pacing pacing{1, sim.pc.now(), real_start};
        const bool paced = options.feeds_a_daemon();
        if (paced) sim.pc.max_skip = 10'000;
        // A kill ends the run where it is, and what it gathered is still written.
        catch_stop_signals();
        sim.pc.on_advance = [&](SimPc& p) {
            if (stop_signal() != 0) throw SimRunEnded{SimRunEnded::time_limit};
            if (paced) hold_to_real_time(p, pacing, nullptr);
        };
        outcome = run_on_sim(sim.pc, program_entry(options.program, sim));
        sim.pc.on_advance = nullptr;
        exit_signal = stop_signal();
        write_screen(std::cout, sim.pc.screen);
        if (!std::cout.flush()) {
            std::cerr << "pcsim: cannot write the screen to standard output\n";
            screen_ok = false;
        }
    } else {
        const Result<void> ran = run_on_terminal(sim, program_entry(options.program, sim),
                                                 options.speed, real_start, outcome, exit_signal);
        if (!ran) {
            std::cerr << ran.refusal() << '\n';
            return 2;
        }
    }
    bool logs_ok = true;
    if (options.stats || !options.plot.empty()) {
        const RunStats st = collector.finish(sim);
        if (options.stats) print_stats(std::cerr, st);
    }
    if (!options.plot.empty()) {
        write_plot_svg(plot_file, collector.picture());
        plot_file.close();
        if (!plot_file) {
            std::cerr << "pcsim: cannot write " << printable_line(options.plot) << '\n';
            logs_ok = false;
        }
    }
    if (!options.screen_log.empty()) {
        screen_log.finish(sim.pc);
        screen_file.close();
        if (!screen_file) {
            std::cerr << "pcsim: cannot write " << printable_line(options.screen_log) << '\n';
            logs_ok = false;
        }
    }
    logs_ok &= logs.finish(sim, std::cerr);
    logs_ok &= ntp.finish(stderr);
    if (!logs_ok || !screen_ok) return 2;
    if (exit_signal != 0) return 128 + exit_signal;
    return pcsim_exit_code(outcome);
}
