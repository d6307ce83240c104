#pragma once
// The Linux-style options of zeitfang. They stand before the DOS words and are taken off the
// command line before those are formed, so the DOS words keep their positions and meanings.
// Each is written "--name VALUE" or "--name=VALUE", whole (no abbreviation), and given at most
// once (a second is refused by name, as pcsim's and line-player's are); a word that begins
// with "--" and is none of them is refused, so that a mistyped option never becomes the port
// word and selects other real ports. "--" alone ends the options: every word after it is a DOS
// word, whatever it looks like. Without "--", a word beginning with "--" after the DOS words is
// refused by name: the DOS words ignore what they do not know, and an option would be lost there
// in silence.
#include <optional>
#include <string>
#include <vector>

#include "textkit/result.hpp"

struct LinuxOptions {
    std::string ntp_sock;        // --ntp-sock PATH: samples to the time daemon's socket
    std::optional<int> ntp_shm;  // --ntp-shm UNIT: samples to the NTP shared-memory segment
    std::string line;            // --line SOURCE: the receiver's line on a device file
    bool headless = false;       // --headless: no terminal; a log line per event on stderr
    std::string record;          // --record FILE: the line's edges as read, as an edge file
    std::string status;          // --status FILE: the state as Prometheus text, replaced
    std::string calibrate;       // --calibrate FILE: the refclock offset from chronyd's log
    std::string refid;           // --refid ID: the source --calibrate looks at (DCF)
    bool help = false;           // --help: the usage on standard output, nothing else
    bool version = false;        // --version: the version on standard output, nothing else
    std::vector<std::string> dos_arguments;  // everything from the first other word on
};

// Takes the leading options of args (argv without the program's name). The first word that does
// not begin with "--" ends them: it and all after it are DOS words.
// Refused with one German line, without the program's name.
Result<LinuxOptions> take_linux_options(const std::vector<std::string>& args);

// What --help prints, every line ending in a newline.
std::string linux_options_usage();

// Asked for help or the version, nothing else is done (no terminal, no port, no output): the
// usage or version_line on standard output. Gives the exit code: 0, or 2 when it could not be
// written.
int linux_options_answer(const LinuxOptions& options, const std::string& version_line);
