// The cost of one poll of the receiver line: one port read and one key test. The margin that
// matters is 50 ms on either side of the sample point, so a poll must cost well under a
// microsecond.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <unistd.h>

#include "platform/common/parallel_port_facts.hpp"
#include "platform/linux/terminal.hpp"
#include "platform/platform.hpp"
#include "platform/sim/edge_line.hpp"
#include "platform/sim/pc_devices.hpp"

namespace {

// On the simulated PC: the module sits on 378h with a line that never changes, so the PC's
// skipping of idle loops never steps in and every poll is really made.
void sim_poll(benchmark::State& state) {
    SimPc pc;
    attach_pc_devices(pc, std::make_shared<EdgeLine>(false), nullptr);
    set_sim_pc(&pc);
    for (auto _ : state) {
        benchmark::DoNotOptimize(port_in(lpt1_status));
        benchmark::DoNotOptimize(key_waiting());
    }
    set_sim_pc(nullptr);
}
BENCHMARK(sim_poll);

// The key test of the Linux realisation with standard input a pseudo-terminal. The port read
// itself (one inb) needs the right to the ports, which this machine refuses even to root.
void linux_key_test_on_pty(benchmark::State& state) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const int saved_stdin = dup(STDIN_FILENO);
    dup2(slave, STDIN_FILENO);
    {
        TerminalKeyboard keyboard;
        for (auto _ : state) benchmark::DoNotOptimize(keyboard.key_waiting());
    }
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    close(slave);
    close(master);
}
BENCHMARK(linux_key_test_on_pty);

}  // namespace

BENCHMARK_MAIN();
