// pcsim: runs zeitfang or portblick on the simulated PC.
#include <iostream>
#include <string>
#include <vector>

#include "pcsim/pcsim_options.hpp"
#include "pcsim/pcsim_run.hpp"
#include "textkit/standard_descriptors.hpp"

int main(int argc, char** argv) {
    open_standard_descriptors();
    const Result<PcsimOptions> options =
        parse_pcsim_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::cerr << "pcsim: " << options.refusal() << "\nSee pcsim --help for the usage.\n";
        return 2;
    }
    // Asked for help or the version, nothing else is done.
    if (options->help || options->version) {
        std::cout << (options->help ? pcsim_usage : "pcsim " ZF_VERSION "\n");
        return std::cout.flush() ? 0 : 2;
    }
    return run_pcsim(*options);
}
