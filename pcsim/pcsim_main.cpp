// pcsim: runs zeitfang or portblick on the simulated PC.
#include <chrono>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "pcsim/pc_setup.hpp"
#include "pcsim/pcsim_options.hpp"

namespace {

int64_t host_now_utc_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

template <typename Writer>
bool write_file(const std::string& path, Writer writer) {
    std::ofstream file(path);
    if (file) writer(file);
    if (file) file.close();
    if (!file) {
        std::cerr << "pcsim: cannot write " << path << '\n';
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << pcsim_usage;
        return 0;
    }
    const ParsedOptions parsed = parse_pcsim_options(args);
    if (!parsed.options) {
        std::cerr << "pcsim: " << parsed.error << '\n' << pcsim_usage;
        return 2;
    }
    const PcsimOptions& options = *parsed.options;
    if (!options.headless) {
        std::cerr << "pcsim: only --headless runs are available in this build\n";
        return 2;
    }
    SimulatedPc sim;
    std::string error;
    if (!set_up_pc(options, host_now_utc_us(), sim, error)) {
        std::cerr << "pcsim: " << error << '\n';
        return 2;
    }
    const SimOutcome outcome = run_on_sim(sim.pc, program_entry(options.program));
    write_screen(std::cout, sim.pc.screen);
    bool logs_ok = true;
    if (!options.clock_log.empty()) {
        logs_ok &= write_file(options.clock_log, [&](std::ostream& o) { write_clock_log(o, sim.pc); });
    }
    if (!options.port_log.empty()) {
        logs_ok &= write_file(options.port_log, [&](std::ostream& o) { write_port_log(o, sim.pc); });
    }
    if (!options.record.empty()) {
        logs_ok &= write_file(options.record, [&](std::ostream& o) { write_recording(o, sim); });
    }
    if (!logs_ok) return 2;
    return pcsim_exit_code(outcome);
}
