// line-player: runs a program (the real zeitfang) with a stand-in for the device that the
// program's --line names, whose line follows a recorded edge list in real time; at the end it
// tells how late the program saw each pulse begin and how much of a core it used.
//
//   line-player [OPTION...] EDGEFILE -- COMMAND [ARGUMENT...]
#include <cstdio>
#include <string>
#include <vector>

#include "lineplayer/player_options.hpp"
#include "lineplayer/player_report.hpp"
#include "lineplayer/player_run.hpp"
#include "textkit/printable_line.hpp"
#include "textkit/standard_descriptors.hpp"

int main(int argc, char** argv) {
    open_standard_descriptors();
    const Result<PlayerOptions> options =
        take_player_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::fprintf(stderr, "line-player: %s\nDer Aufruf: line-player --help\n",
                     printable_line(options.refusal()).c_str());
        return 2;
    }
    // Asked for help or the version, nothing else is done.
    if (options->help || options->version) {
        const std::string text =
            options->help ? player_usage() : std::string("line-player " ZF_VERSION "\n");
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 2;
    }
    const Result<PlayOutcome> played = play(*options);
    if (!played) {
        std::fprintf(stderr, "line-player: %s\n", printable_line(played.refusal()).c_str());
        return 2;
    }
    return report_play(*played, *options);
}
