// The cost of one poll of the receiver line: one port read and one key test. The margin that
// matters is 50 ms on either side of the sample point, so a poll must cost well under a
// microsecond.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <ctime>

#include "calendar/monotonic_clock.hpp"
#include "lineplayer/stand_in_device.hpp"
#include "lines/line_source.hpp"
#include "pc/parallel_port_facts.hpp"
#include "platform/platform.hpp"
#include "platform/sim/pc_devices.hpp"
#include "signal/edge_line.hpp"
#include "terminal/terminal.hpp"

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

// One read of the status register through each --line source, with the line player's stand-in
// behind the device seam in place of the kernel: the source's own work per poll. A real device
// adds one system call (kernel_ioctl_round_trip below) and the driver's register access.
void line_source_poll(benchmark::State& state, LineKind kind, const char* source) {
    const LineSpec spec = *parse_line_spec(source);
    StandInSetup setup;
    setup.kind = kind;
    setup.path = spec.path;
    setup.modem_bit = TIOCM_CAR;
    setup.start_ns = monotonic_ns();
    for (int i = 0; i < 3600; ++i) {  // an hour of pulses, for the lookups' sake
        setup.line.edges.push_back({i * 1'000'000LL, true});
        setup.line.edges.push_back({i * 1'000'000LL + 100'000, false});
    }
    StandInDevice calls(setup, kernel_device_calls(), &monotonic_ns);
    Result<std::unique_ptr<LineSource>> opening = open_line_source(spec, calls);
    if (!opening) {
        state.SkipWithError(opening.refusal().c_str());
        return;
    }
    LineSource& line = **opening;
    for (auto _ : state) benchmark::DoNotOptimize(line.status());
    line.release();
}
BENCHMARK_CAPTURE(line_source_poll, parport, LineKind::parport, "/dev/parport0");
BENCHMARK_CAPTURE(line_source_poll, serial, LineKind::serial, "/dev/ttyS0:DCD");
BENCHMARK_CAPTURE(line_source_poll, gpio, LineKind::gpio, "/dev/gpiochip0:17");

// The system call that each poll of a real device adds: an ioctl the kernel answers at once.
void kernel_ioctl_round_trip(benchmark::State& state) {
    int fds[2];
    if (pipe(fds) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    int waiting = 0;
    for (auto _ : state) benchmark::DoNotOptimize(::ioctl(fds[0], FIONREAD, &waiting));
    close(fds[0]);
    close(fds[1]);
}
BENCHMARK(kernel_ioctl_round_trip);

}  // namespace

BENCHMARK_MAIN();
