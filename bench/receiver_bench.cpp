// How fast the simulated PC runs the receiver: virtual seconds of clean signal per wall second.
#include <benchmark/benchmark.h>

#include "pcsim/pc_setup.hpp"
#include "pcsim/pcsim_options.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

void clean_hour(benchmark::State& state) {
    const ParsedOptions parsed = parse_pcsim_options(
        {"--headless", "--start", "2026-12-24 23:30:00", "--until", "3600", "zeitfang", "1"});
    double virtual_seconds = 0;
    for (auto _ : state) {
        SimulatedPc sim;
        std::string error;
        set_up_pc(*parsed.options, 0, sim, error);
        run_on_sim(sim.pc, zeitfang_main);
        virtual_seconds += static_cast<double>(sim.pc.now()) / 1e6;
        benchmark::DoNotOptimize(sim.pc.clock_log().size());
    }
    state.counters["virtual_s_per_wall_s"] =
        benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(clean_hour)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
