// seed_sweep: zeitfang on the simulated PC over many seeds and kinds of noise, every minute judged
// from outside by pcsim's statistics, so that a rare fault names the run that shows it.
//
//   seed_sweep [--first N] [--count N] [--hours H] [pcsim's signal options]
//       the soak's noisy day (or the signal given) for seeds N to N+count-1; names each seed on
//       which a minute was shown wrong or a setting was more than a second off
//   seed_sweep --grid [--days N] [--hours H] [--first N]
//       the noise grid: 96 cells of spikes, jitter and losses, N days (3) of H hours (6) each
//   seed_sweep --breaking-points [--days N] [--hours H] [--first N]
//       each noise alone, level by level: where 90 % and where 50 % of the minutes right are lost
//   seed_sweep --capture FILE [--count N] [--first N]
//       a recording replayed with each noise added, N seeds (10) a level
//
// All take --args 'ZEITFANG ARGS' (1 /FILTER), --start 'Y-M-D H:M:S', --jobs N (processes at
// once, 8) and --worst-setting S (a setting further off is a fault). The grid, the breaking
// points and the capture name each run with a wrong minute or a setting more than 20 ms off. Each
// named run comes with the pcsim command that shows it again. Exit code 0 when no run was named, 1
// when one was, 2 for unusable options.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "calendar/legal_time.hpp"
#include "pc/arguments.hpp"
#include "pcsim/pcsim_options.hpp"
#include "signal/edge_file.hpp"
#include "tools/sweep_report.hpp"
#include "tools/sweep_runs.hpp"

namespace {

// The grid: 4 rates of spikes x 6 of jitter x 4 of losses. Jitter is never 0 (every real
// module's pulses vary) and grows in even steps, as it eats into the windows of a 0 and a 1;
// the rates of spikes and losses grow fourfold from step to step, from none to where a single
// frame is hopeless: at 960 spikes a minute a spike falls into most 100 ms windows, at 90 ms of
// jitter a 0 and a 1 overlap, at 2400 losses an hour two pulses in three are lost.
const std::vector<double> grid_spikes = {0, 120, 480, 960};
const std::vector<double> grid_jitter = {10, 25, 40, 55, 70, 90};
const std::vector<double> grid_losses = {0, 150, 600, 2400};

struct Noise {
    double spikes = 0, jitter = 0, losses = 0;
    std::vector<std::string> words() const {
        std::vector<std::string> w;
        auto add = [&w](const char* option, double v) {
            if (v <= 0) return;
            char text[32];
            std::snprintf(text, sizeof text, "%g", v);
            w.insert(w.end(), {option, text});
        };
        add("--jitter", jitter);
        add("--spikes", spikes);
        add("--lose-per-hour", losses);
        return w;
    }
    std::string text() const {
        std::string t;
        auto add = [&t](double v, const char* what) {
            if (v <= 0) return;
            char part[48];
            std::snprintf(part, sizeof part, "%s%g %s", t.empty() ? "" : ", ", v, what);
            t += part;
        };
        add(spikes, "spikes a minute");
        add(jitter, "ms jitter");
        add(losses, "lost an hour");
        return t.empty() ? "none" : t;
    }
};

struct Settings {
    std::string mode = "seeds";
    uint64_t first = 1, count = 20, hours = 24, days = 3;
    bool count_given = false, hours_given = false;
    std::string start = "2026-12-24 12:00:00";
    bool start_given = false;
    std::string args = "1 /FILTER";
    std::string capture;
    double tolerance_s = -1;  // a setting further off is named; default by mode
    unsigned jobs = std::min(8U, std::max(1U, std::thread::hardware_concurrency()));
    std::vector<std::string> signal = {"--jitter", "20", "--spikes", "2", "--lose-per-hour", "5"};
    bool signal_given = false;
};

bool parse_count(const std::string& text, uint64_t& out) {
    const char* end = text.data() + text.size();
    const auto [at, ec] = std::from_chars(text.data(), end, out);
    return !text.empty() && ec == std::errc() && at == end;
}

std::vector<std::string> program_words(const std::string& args) {
    std::vector<std::string> w = {"zeitfang"};
    for (const BoundedText& b : split_dos_words(args)) w.emplace_back(b.view());
    return w;
}

// The legal time `hours_on` hours after `start`, as --start takes it.
std::string start_after(const std::string& start, uint64_t hours_on) {
    CivilTime t{};
    double fraction = 0;
    if (!parse_date_time(start, t, fraction)) return start;
    const std::vector<int64_t> utc = berlin_utc_from_legal(t);
    if (utc.empty()) return start;
    const CivilTime later =
        berlin_legal_from_utc(utc.front() + static_cast<int64_t>(hours_on) * 3600);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", later.year, later.month,
                  later.day, later.hour, later.minute, later.second);
    return text;
}

// One simulated day of a sweep: where it starts, its seed and its noise.
std::vector<std::string> day_words(const Settings& s, uint64_t day, uint64_t seed,
                                   const std::vector<std::string>& signal) {
    std::vector<std::string> w = {"--headless", "--stats",
                                  "--start",    start_after(s.start, day * s.hours),
                                  "--until",    std::to_string(s.hours * 3600),
                                  "--seed",     std::to_string(seed)};
    w.insert(w.end(), signal.begin(), signal.end());
    const std::vector<std::string> program = program_words(s.args);
    w.insert(w.end(), program.begin(), program.end());
    return w;
}

struct Group {
    std::string label;  // table cells before the tally's, "| a | b "
    std::string name;   // for a named run
    std::vector<size_t> runs;
    SweepTally tally;
};

struct Sweep {
    std::vector<std::vector<std::string>> runs;
    std::vector<Group> groups;
    std::vector<uint64_t> seeds;
    void add(Group& g, const std::vector<std::string>& words, uint64_t seed) {
        g.runs.push_back(runs.size());
        runs.push_back(words);
        seeds.push_back(seed);
    }
    // A group of s.days days with the noise n, a seed of its own each, counted on from seed.
    void add_days(const Settings& s, const std::string& label, const Noise& n, uint64_t& seed) {
        groups.push_back({label, n.text(), {}, {}});
        for (uint64_t d = 0; d < s.days; ++d, ++seed) {
            add(groups.back(), day_words(s, d, seed, n.words()), seed);
        }
    }
};

// Runs the sweep, adds up each group, prints the named runs; true when one was named.
bool run_and_name(Sweep& sweep, const Settings& s, SweepTally& total) {
    const std::vector<SweepOutcome> outcomes = run_sweep(sweep.runs, s.jobs);
    bool named = false;
    std::string named_text;
    for (Group& g : sweep.groups) {
        for (const size_t i : g.runs) {
            const SweepOutcome& o = outcomes[i];
            std::string faults =
                o.error.empty() ? faults_of(o.stats, s.tolerance_s) : "cannot run: " + o.error;
            if (o.error.empty()) g.tally.add(o.stats);
            if (faults.empty()) continue;
            named = true;
            named_text += (g.name.empty() ? "" : g.name + ", ") + "seed " +
                          std::to_string(sweep.seeds[i]) + ": " + faults + "\n  " +
                          pcsim_command(sweep.runs[i]) + "\n";
        }
        total.add(g.tally);
    }
    std::cout << named_text;
    return named;
}

std::string program_text(const Settings& s) {
    return "zeitfang " + s.args;
}

std::string days_text(const Settings& s) {
    return std::to_string(s.days) + (s.days == 1 ? " day of " : " days of ") +
           std::to_string(s.hours) + " h";
}

int sweep_seeds(const Settings& s) {
    Sweep sweep;
    sweep.groups.push_back({});
    for (uint64_t seed = s.first; seed - s.first < s.count; ++seed) {
        sweep.add(sweep.groups.back(), day_words(s, 0, seed, s.signal), seed);
    }
    SweepTally total;
    const bool named = run_and_name(sweep, s, total);
    std::string signal;
    for (const std::string& w : s.signal) signal += " " + w;
    std::cout << "seed_sweep: seeds " << s.first << " to " << s.first + s.count - 1 << ", "
              << s.hours << " h each," << signal << ", " << program_text(s) << ": "
              << tally_summary(total) << '\n';
    return named ? 1 : 0;
}

int sweep_grid(const Settings& s) {
    Sweep sweep;
    uint64_t seed = s.first;
    for (const double spikes : grid_spikes) {
        for (const double jitter : grid_jitter) {
            for (const double losses : grid_losses) {
                char label[64];
                std::snprintf(label, sizeof label, "| %g | %g | %g ", spikes, jitter, losses);
                sweep.add_days(s, label, Noise{spikes, jitter, losses}, seed);
            }
        }
    }
    SweepTally total;
    const bool named = run_and_name(sweep, s, total);
    std::cout << "\n"
              << program_text(s) << ", " << days_text(s)
              << " a cell:\n\n| spikes a minute | jitter ms | lost an hour " << tally_header()
              << "\n|---|---|---" << tally_rule() << '\n';
    for (const Group& g : sweep.groups) std::cout << g.label << tally_cells(g.tally) << '\n';
    std::cout << "| all | | " << tally_cells(total) << "\n\n";
    std::cout << "seed_sweep: the grid, " << sweep.groups.size() << " cells, " << program_text(s)
              << ": " << tally_summary(total) << '\n';
    return named ? 1 : 0;
}

// Where the share of minutes right first falls below `share`, between the levels around it.
std::string crossing(const std::vector<double>& levels, const std::vector<double>& shares,
                     double share, const char* unit) {
    char text[120];
    for (size_t i = 0; i < levels.size(); ++i) {
        if (shares[i] >= share) continue;
        if (i == 0) {
            std::snprintf(text, sizeof text, "below already at %g %s", levels[0], unit);
            return text;
        }
        const double at = levels[i - 1] + (shares[i - 1] - share) / (shares[i - 1] - shares[i]) *
                                              (levels[i] - levels[i - 1]);
        std::snprintf(text, sizeof text, "about %.0f %s (%.1f %% at %g, %.1f %% at %g)", at, unit,
                      100 * shares[i - 1], levels[i - 1], 100 * shares[i], levels[i]);
        return text;
    }
    std::snprintf(text, sizeof text, "not up to %g %s", levels.back(), unit);
    return text;
}

int sweep_breaking_points(const Settings& s) {
    struct Axis {
        const char* name;
        const char* unit;
        double step, most;
        Noise (*noise)(double);
    };
    const Axis axes[] = {
        {"jitter", "ms", 2, 90,
         [](double v) {
             return Noise{0, v, 0};
         }},
        {"losses", "an hour", 100, 3600,
         [](double v) {
             return Noise{0, 0, v};
         }},
        {"spikes", "a minute", 40, 1200,
         [](double v) {
             return Noise{v, 0, 0};
         }},
    };
    Sweep sweep;
    std::vector<std::vector<double>> levels(3);
    uint64_t seed = s.first;
    for (size_t a = 0; a < 3; ++a) {
        for (double v = 0; v <= axes[a].most + 1e-9; v += axes[a].step) {
            levels[a].push_back(v);
            char label[64];
            std::snprintf(label, sizeof label, "| %s | %g ", axes[a].name, v);
            sweep.add_days(s, label, axes[a].noise(v), seed);
        }
    }
    SweepTally total;
    const bool named = run_and_name(sweep, s, total);
    std::cout << "\n"
              << program_text(s) << ", each noise alone, " << days_text(s)
              << " a level:\n\n| noise | level " << tally_header() << "\n|---|---" << tally_rule()
              << '\n';
    for (const Group& g : sweep.groups) std::cout << g.label << tally_cells(g.tally) << '\n';
    std::cout << '\n';
    size_t g = 0;
    for (size_t a = 0; a < 3; ++a) {
        std::vector<double> shares;
        for (size_t k = 0; k < levels[a].size(); ++k)
            shares.push_back(sweep.groups[g++].tally.right_share());
        std::cout << axes[a].name << ": 90 % right lost at "
                  << crossing(levels[a], shares, 0.9, axes[a].unit) << "; 50 % at "
                  << crossing(levels[a], shares, 0.5, axes[a].unit) << '\n';
    }
    std::cout << "seed_sweep: the breaking points, " << program_text(s) << ": "
              << tally_summary(total) << '\n';
    return named ? 1 : 0;
}

int sweep_capture(const Settings& s) {
    std::ifstream file(s.capture);
    Result<EdgeList> read =
        file ? read_edge_list(file, 1) : Result<EdgeList>(refused("cannot read it"));
    if (read && read->edges.empty()) read = refused("no edges in it");
    if (!read) {
        std::cerr << "seed_sweep: --capture " << s.capture << ": " << read.refusal() << '\n';
        return 2;
    }
    const EdgeList& list = *read;
    const auto until =
        static_cast<uint64_t>(std::ceil(static_cast<double>(list.edges.back().at) / 1e6) + 3);
    const std::vector<Noise> noises = {{},          {0, 20, 0},  {0, 40, 0},    {0, 60, 0},
                                       {0, 0, 300}, {0, 0, 600}, {0, 0, 1200},  {120, 0, 0},
                                       {480, 0, 0}, {960, 0, 0}, {120, 40, 600}};
    Sweep sweep;
    for (const Noise& n : noises) {
        std::string label = "| " + n.text() + " ";
        sweep.groups.push_back({label, n.text(), {}, {}});
        // Without noise every seed hears the same recording.
        const uint64_t count = n.words().empty() ? 1 : s.count;
        for (uint64_t seed = s.first; seed - s.first < count; ++seed) {
            std::vector<std::string> w = {
                "--headless", "--stats",
                "--start",    s.start_given ? s.start : "2012-01-10 00:00:00",
                "--replay",   s.capture,
                "--until",    std::to_string(until),
                "--seed",     std::to_string(seed)};
            const std::vector<std::string> nw = n.words();
            w.insert(w.end(), nw.begin(), nw.end());
            const std::vector<std::string> program = program_words(s.args);
            w.insert(w.end(), program.begin(), program.end());
            sweep.add(sweep.groups.back(), w, seed);
        }
    }
    SweepTally total;
    const bool named = run_and_name(sweep, s, total);
    std::cout << "\n"
              << s.capture << ", " << program_text(s) << ", seeds " << s.first << " to "
              << s.first + s.count - 1 << " a noise:\n\n| noise added | runs | right in a run "
              << tally_header() << "\n|---|---|---" << tally_rule() << '\n';
    for (const Group& g : sweep.groups) {
        std::cout << g.label << "| " << g.tally.runs << " | " << g.tally.fewest_right << " to "
                  << g.tally.most_right << " of "
                  << g.tally.minutes.judged / std::max(1U, g.tally.runs) << " "
                  << tally_cells(g.tally) << '\n';
    }
    std::cout << "\nseed_sweep: " << s.capture << " with noise, " << program_text(s) << ": "
              << tally_summary(total) << '\n';
    return named ? 1 : 0;
}

}  // namespace

namespace {

int sweep_main(int argc, char** argv) {
    Settings s;
    const std::vector<std::string> given(argv + 1, argv + argc);
    for (size_t i = 0; i < given.size(); ++i) {
        const std::string& a = given[i];
        if (a == "--grid" || a == "--breaking-points") {
            s.mode = a.substr(2);
            continue;
        }
        if (i + 1 >= given.size()) {
            std::cerr << "seed_sweep: " << a << " needs a value\n";
            return 2;
        }
        const std::string& v = given[++i];
        if (a == "--first" || a == "--count" || a == "--hours" || a == "--days" || a == "--jobs") {
            uint64_t n = 0;
            const bool hours = a == "--hours";
            if (!parse_count(v, n) || (a != "--first" && n == 0) ||
                (hours && n > uint64_t{24} * 366) || (a == "--jobs" && n > 256) ||
                (a == "--days" && n > 1000)) {
                std::cerr << "seed_sweep: " << a << ": '" << v << "' is not a fitting number\n";
                return 2;
            }
            if (a == "--first") s.first = n;
            if (a == "--count") s.count = n, s.count_given = true;
            if (hours) s.hours = n, s.hours_given = true;
            if (a == "--days") s.days = n;
            if (a == "--jobs") s.jobs = static_cast<unsigned>(n);
        } else if (a == "--start") {
            s.start = v;
            s.start_given = true;
        } else if (a == "--worst-setting") {
            char* end = nullptr;
            s.tolerance_s = std::strtod(v.c_str(), &end);
            if (v.empty() || *end != '\0' || !(s.tolerance_s >= 0) || s.tolerance_s > 86400) {
                std::cerr << "seed_sweep: --worst-setting: '" << v
                          << "' is not a number of seconds\n";
                return 2;
            }
        } else if (a == "--args") {
            s.args = v;
        } else if (a == "--capture") {
            s.mode = "capture";
            s.capture = v;
        } else {
            // Any other option is pcsim's and shapes the signal; the first replaces the soak's.
            if (!s.signal_given) s.signal.clear();
            s.signal_given = true;
            s.signal.push_back(a);
            s.signal.push_back(v);
        }
    }
    if (s.mode != "seeds" && s.signal_given) {
        std::cerr << "seed_sweep: --" << s.mode << " chooses the noise itself\n";
        return 2;
    }
    if (s.mode != "seeds" && !s.hours_given) s.hours = 6;
    if (s.tolerance_s < 0) s.tolerance_s = s.mode == "seeds" ? 1.0 : setting_tolerance_s;
    if (s.mode == "capture" && !s.count_given) s.count = 10;
    // One run's command line, tried before the sweep: unusable options cost no sweep.
    {
        const Result<PcsimOptions> parsed = parse_pcsim_options(
            day_words(s, 0, s.first, s.mode == "seeds" ? s.signal : std::vector<std::string>{}));
        if (!parsed) {
            std::cerr << "seed_sweep: " << parsed.refusal() << '\n';
            return 2;
        }
    }
    if (s.mode == "grid") return sweep_grid(s);
    if (s.mode == "breaking-points") return sweep_breaking_points(s);
    if (s.mode == "capture") return sweep_capture(s);
    return sweep_seeds(s);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return sweep_main(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "seed_sweep: " << e.what() << '\n';
        return 2;
    }
}
