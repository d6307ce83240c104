// seed_sweep: the soak's noisy day for many seeds, so that a rare fault names the seed that
// shows it. For each seed it runs zeitfang on the simulated PC as pcsim --headless --stats would
// and prints the seed when a minute shown was wrong or a clock setting was more than a second
// from the transmitter's time, with the pcsim command that shows the same run.
//
//   seed_sweep [--first N] [--count N] [--hours H] [--start 'Y-M-D H:M:S'] [--args 'ZEITFANG ARGS']
//              [pcsim's signal options: --jitter MS --spikes RATE --lose-per-hour N ...]
//
// Exit code 0 when no seed showed a fault, 1 when one did, 2 for unusable options.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "pc/arguments.hpp"
#include "pcsim/pc_setup.hpp"
#include "pcsim/pcsim_options.hpp"
#include "pcsim/run_stats.hpp"

namespace {

bool parse_count(const std::string& text, uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && at == end;
}

std::string quoted(const std::string& word) {
    if (word.find_first_of(" '\"\\$") == std::string::npos && !word.empty()) return word;
    std::string q = "'";
    for (const char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// One run: what went wrong, or the empty text.
std::string faults_of(const PcsimOptions& options, const std::string& args) {
    PcsimRun sim;
    if (const Result<void> set_up = set_up_pc(options, 0, sim); !set_up) {
        return "cannot set up: " + set_up.refusal();
    }
    RunLogs logs;
    if (const Result<void> opened = logs.open(options, sim); !opened) return opened.refusal();
    StatsCollector collector;
    collector.attach(sim);
    sim.pc.arguments = split_dos_words(args);
    run_on_sim(sim.pc, program_entry(Program::zeitfang));
    std::ostringstream ignored;
    logs.finish(sim, ignored);
    const RunStats st = collector.finish(sim);
    std::string faults;
    if (st.minutes_wrong > 0) faults += std::to_string(st.minutes_wrong) + " wrong minutes shown";
    if (st.worst_setting_error_s > 1.0) {
        char text[80];
        std::snprintf(text, sizeof text, "%sa clock setting %.3f s off", faults.empty() ? "" : ", ",
                      st.worst_setting_error_s);
        faults += text;
    }
    return faults;
}

}  // namespace

int main(int argc, char** argv) {
    uint64_t first = 1, count = 20, hours = 24;
    std::string start = "2026-12-24 12:00:00";
    std::string args = "1 /FILTER";
    std::vector<std::string> signal = {"--jitter", "20", "--spikes", "2", "--lose-per-hour", "5"};
    bool signal_given = false;
    const std::vector<std::string> given(argv + 1, argv + argc);
    for (size_t i = 0; i < given.size(); ++i) {
        const std::string& a = given[i];
        if (i + 1 >= given.size()) {
            std::cerr << "seed_sweep: " << a << " needs a value\n";
            return 2;
        }
        const std::string& v = given[++i];
        if (a == "--first" || a == "--count" || a == "--hours") {
            uint64_t& n = a == "--first" ? first : a == "--count" ? count : hours;
            if (!parse_count(v, n) || (a == "--hours" && (n == 0 || n > uint64_t{24} * 366))) {
                std::cerr << "seed_sweep: " << a << ": '" << v << "' is not a fitting number\n";
                return 2;
            }
        } else if (a == "--start") {
            start = v;
        } else if (a == "--args") {
            args = v;
        } else {
            // Any other option is pcsim's and shapes the signal; the first replaces the soak's.
            if (!signal_given) signal.clear();
            signal_given = true;
            signal.push_back(a);
            signal.push_back(v);
        }
    }
    bool any = false;
    for (uint64_t seed = first; seed - first < count; ++seed) {
        std::vector<std::string> words = {"--headless", "--stats",
                                          "--start",    start,
                                          "--until",    std::to_string(hours * 3600),
                                          "--seed",     std::to_string(seed)};
        words.insert(words.end(), signal.begin(), signal.end());
        words.emplace_back("zeitfang");
        for (const BoundedText& w : split_dos_words(args)) words.emplace_back(w.view());
        const Result<PcsimOptions> parsed = parse_pcsim_options(words);
        if (!parsed) {
            std::cerr << "seed_sweep: " << parsed.refusal() << '\n';
            return 2;
        }
        const std::string faults = faults_of(*parsed, args);
        if (faults.empty()) continue;
        any = true;
        std::string command = "pcsim";
        for (const std::string& w : words) command += ' ' + quoted(w);
        std::cout << "seed " << seed << ": " << faults << "\n  " << command << '\n' << std::flush;
    }
    return any ? 1 : 0;
}
