// How fast the simulated PC runs the receiver: virtual seconds per wall second, for a clean hour
// of signal and a noisy one, as built and with /FILTER's phase-locked receiver.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pcsim/pc_setup.hpp"
#include "pcsim/pcsim_options.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

// The options are parsed once, ahead of the timed loop, while each iteration builds a fresh
// simulated PC. The measured time therefore includes set_up_pc and the run, and no clock or
// receiver state carries over from one iteration to the next.
void run_hour(benchmark::State& state, const std::vector<std::string>& signal,
              const std::vector<std::string>& program) {
    // From 23:30 on, 3600 seconds end at 00:30, so each run crosses midnight and a change of date.
    std::vector<std::string> words = {"--headless", "--start", "2026-12-24 23:30:00", "--until",
                                      "3600"};
    words.insert(words.end(), signal.begin(), signal.end());
    words.emplace_back("zeitfang");
    words.insert(words.end(), program.begin(), program.end());
    const Result<PcsimOptions> parsed = parse_pcsim_options(words);
    double virtual_seconds = 0;
    for (auto _ : state) {
        PcsimRun sim;
        if (!set_up_pc(*parsed, 0, sim)) std::abort();
        run_on_sim(sim.pc, [&] { zeitfang_program(sim.receiver); });
        // now() counts microseconds: a full hour, 3,600,000,000, adds 3600 to the sum.
        virtual_seconds += static_cast<double>(sim.pc.now()) / 1e6;
        benchmark::DoNotOptimize(sim.pc.clock_log().size());
    }
    // kIsRate divides the sum by the measured time of all iterations: ten simulated hours in 2 s
    // show as 18000.
    state.counters["virtual_s_per_wall_s"] =
        benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}

// Both noisy benchmarks share these words, seed included, so they differ only in /FILTER.
const std::vector<std::string> noisy = {"--seed",   "2026", "--jitter",        "20",
                                        "--spikes", "2",    "--lose-per-hour", "5"};

void clean_hour(benchmark::State& state) {
    run_hour(state, {}, {"1"});
}
void clean_hour_filter(benchmark::State& state) {
    run_hour(state, {}, {"1", "/FILTER"});
}
void noisy_hour(benchmark::State& state) {
    run_hour(state, noisy, {"1"});
}
void noisy_hour_filter(benchmark::State& state) {
    run_hour(state, noisy, {"1", "/FILTER"});
}
BENCHMARK(clean_hour)->Unit(benchmark::kMillisecond);
BENCHMARK(clean_hour_filter)->Unit(benchmark::kMillisecond);
BENCHMARK(noisy_hour)->Unit(benchmark::kMillisecond);
BENCHMARK(noisy_hour_filter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
