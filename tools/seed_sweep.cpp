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
//   seed_sweep --lies [--first N] [--against EARLIER-OUTPUT]
//       doctored signals, each scenario over seeds of its own: a line stuck 5-8 minutes, an
//       inverted module, A2 with no leap second, dense spikes and bursts, consistent wrong
//       frames after an hour and a lying first frame, 10-minute fades, winter starts that miss
//       the zone bits, the grid's 24 darkest cells; per scenario the minutes, the samples and
//       those over 20 ms, the first right minute after a fade, and what the screen and the
//       status figures say 80 and 100 s into a stuck line; then each run on its own; with
//       --against, each run's samples beside those it sent in the earlier output, and each run
//       that sends fewer than 70 % of them named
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
#include <map>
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
    std::string against;      // --lies: an earlier output, whose runs' samples each run is held to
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

// Issue-style scenarios of a doctored signal, each over seeds of its own: what a receiver must
// survive without telling a lie (a line stuck for minutes, an inverted module, a leap second
// announced that never comes, dense spikes and bursts, frames of another time that keep every
// parity, fades that end, winter starts that miss the zone bits, the darkest cells of the grid).
struct Scenario {
    std::string name;
    std::vector<size_t> runs;
};

struct LieRun {
    std::vector<std::string> words;
    uint64_t seed = 0;
    std::string what;  // the run within its scenario
};

std::string seconds_text(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// --start for a legal time given as seconds after another, with a fraction.
std::string start_plus(const std::string& start, double seconds_on) {
    const auto whole = static_cast<uint64_t>(seconds_on);
    CivilTime c{};
    double fraction = 0;
    if (!parse_date_time(start, c, fraction)) return start;
    const std::vector<int64_t> utc = berlin_utc_from_legal(c);
    if (utc.empty()) return start;
    const CivilTime later = berlin_legal_from_utc(utc.front() + static_cast<int64_t>(whole));
    char text[48];
    const double rest = seconds_on - static_cast<double>(whole);
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", later.year, later.month,
                  later.day, later.hour, later.minute, later.second);
    std::string t = text;
    if (rest > 0) {
        std::snprintf(text, sizeof text, "%.3f", rest);
        t += std::string(text).substr(1);
    }
    return t;
}

// The samples each run of an earlier --lies output sent, by scenario and seed: its table of runs.
std::map<std::pair<std::string, uint64_t>, uint64_t> samples_before(const std::string& path) {
    std::map<std::pair<std::string, uint64_t>, uint64_t> before;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        if (line.rfind("| ", 0) != 0) continue;
        std::vector<std::string> cells;
        size_t from = 1;
        for (size_t bar = line.find('|', from); bar != std::string::npos;
             from = bar + 1, bar = line.find('|', from)) {
            std::string cell = line.substr(from, bar - from);
            cell.erase(0, cell.find_first_not_of(' '));
            cell.erase(cell.find_last_not_of(' ') + 1);
            cells.push_back(cell);
        }
        // scenario, run, seed, right, wrong, stale, not shown, samples, ...
        uint64_t seed = 0, samples = 0;
        if (cells.size() < 8 || !parse_count(cells[2], seed) || !parse_count(cells[7], samples)) {
            continue;
        }
        before[{cells[0], seed}] = samples;
    }
    return before;
}

int sweep_lies(const Settings& s) {
    std::map<std::pair<std::string, uint64_t>, uint64_t> before;
    if (!s.against.empty()) {
        before = samples_before(s.against);
        if (before.empty()) {
            std::cerr << "seed_sweep: --against " << s.against << ": no table of runs in it\n";
            return 2;
        }
    }
    std::vector<LieRun> runs;
    std::vector<Scenario> scenarios;
    uint64_t seed = s.first;
    const std::vector<std::string> program = program_words(s.args);
    // Beneath what each scenario adds, the soak's noisy day: real modules' pulses vary, and
    // each seed then hears a day of its own.
    const std::vector<std::string> base = {"--jitter",        "20", "--spikes", "2",
                                           "--lose-per-hour", "5"};
    auto add = [&](const std::string& what, const std::string& start, double until_s,
                   std::vector<std::string> signal) {
        std::vector<std::string> w = {"--headless", "--stats",           "--start",
                                      start,        "--until",           seconds_text(until_s),
                                      "--seed",     std::to_string(seed)};
        w.insert(w.end(), signal.begin(), signal.end());
        w.insert(w.end(), program.begin(), program.end());
        scenarios.back().runs.push_back(runs.size());
        runs.push_back({w, seed, what});
        ++seed;
    };
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> w = base;
        w.insert(w.end(), extra.begin(), extra.end());
        return w;
    };
    const std::string winter = "2026-12-24 12:00:00";
    const double two_hours = 7200;

    // A line stuck for 5 to 8 minutes an hour into the run, at eight places in the minute, on
    // days a week apart, twice each.
    for (const bool high : {true, false}) {
        scenarios.push_back({std::string("stuck ") + (high ? "high" : "low") + " 5-8 min", {}});
        for (uint64_t k = 0; k < 16; ++k) {
            const double at = 3600 + 3 + static_cast<double>(k % 8) * 7.5;
            const double length = 300 + static_cast<double>(k % 4) * 60;
            const std::string fade =
                seconds_text(at) + ":" + seconds_text(length) + ":" + (high ? "high" : "low");
            add("from " + seconds_text(at) + " s for " + seconds_text(length) + " s",
                start_after(winter, k * 24 * 7 + k), two_hours, with({"--fade", fade}));
        }
    }
    scenarios.push_back({"inverted module", {}});
    for (uint64_t k = 0; k < 3; ++k)
        add("", start_after(winter, 24 * k), two_hours, with({"--invert"}));
    // A2 for an hour: on an ordinary afternoon, and before a month's end, where a leap second
    // could fall (00:00 UTC on the 1st of July, 02:00 MESZ), 5400 s into the run.
    scenarios.push_back({"A2 an hour, ordinary day", {}});
    for (uint64_t k = 0; k < 3; ++k) {
        add("", "2026-06-15 12:00:00", two_hours, with({"--leap-warning", "1800:3600"}));
    }
    scenarios.push_back({"A2 an hour, month's end", {}});
    for (uint64_t k = 0; k < 3; ++k) {
        add("", "2026-07-01 00:30:00", two_hours, with({"--leap-warning", "1800:3600"}));
    }
    const Noise dense[] = {{960, 10, 0}, {960, 55, 0}, {480, 70, 600}};
    for (const Noise& n : dense) {
        scenarios.push_back({n.text(), {}});
        for (uint64_t k = 0; k < 3; ++k) add("", start_after(winter, 6 * k), two_hours, n.words());
    }
    scenarios.push_back({"bursts 1000-6000/min, 1-3 min", {}});
    for (uint64_t k = 0; k < 3; ++k) {
        add("", start_after(winter, 6 * k), two_hours,
            with({"--burst", "1800:60:1000,3600:120:3000,5400:180:6000"}));
    }
    // Consistent wrong frames an hour into the run.
    const std::pair<const char*, const char*> shifts[] = {
        {"+1h", "an hour on"}, {"-1m", "a minute back"}, {"+1d", "a day on"}, {"+1y", "a year on"}};
    for (const int count : {8, 12}) {
        for (const auto& [shift, text] : shifts) {
            scenarios.push_back({std::to_string(count) + " frames " + text + " at 1 h", {}});
            for (uint64_t k = 0; k < 2; ++k) {
                add("", start_after(winter, 6 * k), two_hours,
                    with({"--lie", "3600:" + std::to_string(count) + ":" + shift}));
            }
        }
    }
    // One lying frame, the first the receiver can read whole (the run starts 10 s before a
    // mark), with the PC's clock right and four days off.
    for (const bool clock_off : {false, true}) {
        for (const auto& [shift, text] : shifts) {
            scenarios.push_back({std::string("first frame ") + text +
                                     (clock_off ? ", clock 4 days off" : ", clock right"),
                                 {}});
            for (uint64_t k = 0; k < 2; ++k) {
                const std::string start = start_after("2026-12-24 11:59:50", 6 * k);
                std::vector<std::string> w = with({"--lie", std::string("15:1:") + shift});
                if (clock_off) w.insert(w.end(), {"--clock", start_after(start, 96)});
                add("", start, 1800, w);
            }
        }
    }
    // Fades of 10 minutes that end at eight places in the minute, an hour into the run.
    for (const bool high : {true, false}) {
        scenarios.push_back({std::string("10 min fade ") + (high ? "high" : "low"), {}});
        for (uint64_t k = 0; k < 8; ++k) {
            const double ends = 3600 + 1 + static_cast<double>(k) * 7.5;
            add("ends at " + seconds_text(ends) + " s", start_after(winter, 6 * k), two_hours,
                with({"--fade", seconds_text(ends - 600) + ":600:" + (high ? "high" : "low")}));
        }
    }
    // Winter starts that miss the zone bits (seconds 17 and 18).
    scenarios.push_back({"winter start 18.5-20.5 s in", {}});
    for (const double in : {18.5, 19.0, 19.5, 20.0, 20.5}) {
        add(seconds_text(in) + " s into a minute", start_plus("2027-01-12 09:17:00", in), 600,
            with({}));
    }
    // The 24 darkest cells of the grid, one 2-hour run each.
    for (const double jitter : {55.0, 70.0, 90.0}) {
        scenarios.push_back({"dark cells, " + seconds_text(jitter) + " ms jitter", {}});
        for (const double spikes : {0.0, 120.0, 480.0, 960.0}) {
            for (const double losses : {0.0, 600.0}) {
                const Noise n{spikes, jitter, losses};
                add(n.text(), start_after(winter, 6 * (runs.size() % 4)), two_hours, n.words());
            }
        }
    }

    std::vector<std::vector<std::string>> words;
    words.reserve(runs.size());
    for (const LieRun& r : runs) words.push_back(r.words);
    const std::vector<SweepOutcome> outcomes = run_sweep(words, s.jobs);

    bool named = false;
    std::string named_text;
    SweepTally total;
    std::cout << "\n"
              << program_text(s) << ", seeds from " << s.first
              << ":\n\n| scenario | runs | minutes | right | right % | wrong | stale | not shown | "
                 "samples | over 20 ms | worst sample ms | settings over 20 ms | first right, "
                 "mean / worst s | first sample, mean / worst s | first right after the fade, mean "
                 "/ worst s | 80 s in: most "
                 "seconds sure in the status, runs with the lock held | 100 s in: most sure in "
                 "the register, runs in Zeit bekannt |\n"
              << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    // Mean and worst of a time over the runs, and how many never came to it.
    struct Times {
        double sum = 0, worst = -1;
        int count = 0, never = 0;
        void add(double v) {
            if (v < 0) {
                ++never;
                return;
            }
            sum += v;
            worst = std::max(worst, v);
            ++count;
        }
        std::string text() const {
            char t[64] = "-";
            if (count > 0) {
                std::snprintf(t, sizeof t, "%.0f / %.0f", sum / count, worst);
            } else if (never > 0) {
                return "never";
            }
            std::string out = t;
            if (never > 0) out += ", " + std::to_string(never) + " never";
            return out;
        }
    };
    for (const Scenario& sc : scenarios) {
        SweepTally t;
        Times first_right, first_sample, after_fade;
        int status_sure = -1, screen_sure = -1, probed = 0, lock_held = 0, time_known = 0;
        for (const size_t i : sc.runs) {
            const SweepOutcome& o = outcomes[i];
            const std::string faults =
                o.error.empty() ? faults_of(o.stats, s.tolerance_s) : "cannot run: " + o.error;
            if (!faults.empty()) {
                named = true;
                named_text += sc.name + (runs[i].what.empty() ? "" : ", " + runs[i].what) +
                              ", seed " + std::to_string(runs[i].seed) + ": " + faults + "\n  " +
                              pcsim_command(runs[i].words) + "\n";
            }
            if (!o.error.empty()) continue;
            t.add(o.stats);
            const RunStats& st = o.stats;
            first_right.add(st.first_right_s);
            first_sample.add(st.first_sample_s);
            const bool fades = std::find(runs[i].words.begin(), runs[i].words.end(), "--fade") !=
                               runs[i].words.end();
            if (fades) after_fade.add(st.first_right_after_watched_s);
            const ReceptionProbe& at80 = st.probes[0];
            const ReceptionProbe& at100 = st.probes[1];
            if (at80.at >= 0) {
                ++probed;
                // The status writes no figure for the seconds sure while no lock is held.
                status_sure = std::max<int>(status_sure, at80.status_sure);
                lock_held += at80.status_lock_held == 1 ? 1 : 0;
                screen_sure = std::max<int>(screen_sure, at100.screen_sure);
                time_known += at100.screen_time_known == 1 ? 1 : 0;
            }
        }
        total.add(t);
        char worst_sample[24] = "-";
        if (t.samples > 0) {
            std::snprintf(worst_sample, sizeof worst_sample, "%.1f", t.worst_sample_ms);
        }
        std::string probe80 = "-", probe100 = "-";
        if (probed > 0) {
            const std::string of = " of " + std::to_string(probed);
            probe80 = (status_sure < 0 ? std::string("none") : std::to_string(status_sure)) + ", " +
                      std::to_string(lock_held) + of;
            probe100 = (screen_sure < 0 ? std::string("none") : std::to_string(screen_sure)) +
                       "/60, " + std::to_string(time_known) + of;
        }
        char line[480];
        std::snprintf(
            line, sizeof line,
            "| %s | %u | %u | %u | %.1f | %u | %u | %u | %u | %u | %s | %u | %s | %s | %s | "
            "%s | %s |\n",
            sc.name.c_str(), t.runs, t.minutes.judged, t.minutes.right, 100 * t.right_share(),
            t.minutes.wrong, t.minutes.stale, t.minutes.not_shown, t.samples, t.samples_off,
            worst_sample, t.settings_off, first_right.text().c_str(), first_sample.text().c_str(),
            (after_fade.count + after_fade.never > 0 ? after_fade.text() : std::string("-"))
                .c_str(),
            probe80.c_str(), probe100.c_str());
        std::cout << line;
    }
    // Each run on its own: the figures a later receiver is held to run by run.
    std::cout
        << "\n| scenario | run | seed | right | wrong | stale | not shown | samples | over 20 "
           "ms | first right s | first sample s | first setting within 20 ms s | first right "
           "after the fade s |"
        << (s.against.empty() ? "" : " samples before | % of before |")
        << "\n|---|---|---|---|---|---|---|---|---|---|---|---|---|"
        << (s.against.empty() ? "" : "---|---|") << "\n";
    std::string fewer_text;
    auto opt = [](double v) {
        return v < 0 ? std::string("-") : seconds_text(std::round(v * 10) / 10);
    };
    for (const Scenario& sc : scenarios) {
        for (const size_t i : sc.runs) {
            const RunStats& st = outcomes[i].stats;
            const MinuteTally& m = st.each_minute;
            std::cout << "| " << sc.name << " | " << (runs[i].what.empty() ? "-" : runs[i].what)
                      << " | " << runs[i].seed << " | " << m.right << " | " << m.wrong << " | "
                      << m.stale << " | " << m.not_shown << " | " << st.samples_judged << " | "
                      << st.samples_off << " | " << opt(st.first_right_s) << " | "
                      << opt(st.first_sample_s) << " | " << opt(st.first_good_setting_s) << " | "
                      << opt(st.first_right_after_watched_s) << " |";
            if (!before.empty()) {
                const auto was = before.find({sc.name, runs[i].seed});
                if (was == before.end()) {
                    std::cout << " - | - |";
                } else {
                    const double share = was->second == 0 ? 100
                                                          : 100.0 * st.samples_judged /
                                                                static_cast<double>(was->second);
                    char cells[64];
                    std::snprintf(cells, sizeof cells, " %llu | %.1f |",
                                  static_cast<unsigned long long>(was->second), share);
                    std::cout << cells;
                    if (share < 70) {
                        std::snprintf(cells, sizeof cells, "%.1f %%", share);
                        fewer_text += sc.name + (runs[i].what.empty() ? "" : ", " + runs[i].what) +
                                      ", seed " + std::to_string(runs[i].seed) + ": " +
                                      std::to_string(st.samples_judged) + " samples, " + cells +
                                      " of the " + std::to_string(was->second) + " before\n  " +
                                      pcsim_command(runs[i].words) + "\n";
                    }
                }
            }
            std::cout << '\n';
        }
    }
    if (!fewer_text.empty()) {
        named = true;
        named_text += fewer_text;
    }
    std::cout << "\n" << named_text;
    std::cout << "seed_sweep: the lies, " << scenarios.size() << " scenarios, " << program_text(s)
              << ": " << tally_summary(total) << '\n';
    return named ? 1 : 0;
}

}  // namespace

namespace {

int sweep_main(int argc, char** argv) {
    Settings s;
    const std::vector<std::string> given(argv + 1, argv + argc);
    for (size_t i = 0; i < given.size(); ++i) {
        const std::string& a = given[i];
        if (a == "--grid" || a == "--breaking-points" || a == "--lies") {
            s.mode = a.substr(2);
            continue;
        }
        // pcsim's signal options without a value.
        if (a == "--invert") {
            if (!s.signal_given) s.signal.clear();
            s.signal_given = true;
            s.signal.push_back(a);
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
        } else if (a == "--against") {
            s.against = v;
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
    if (!s.against.empty() && s.mode != "lies") {
        std::cerr << "seed_sweep: --against needs --lies\n";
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
    if (s.mode == "lies") return sweep_lies(s);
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
