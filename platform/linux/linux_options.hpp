#pragma once
// The Linux-style options of zeitfang. They stand before the DOS words and are taken off the
// command line before those are formed, so the DOS words keep their positions and meanings.
#include <optional>
#include <string>
#include <vector>

struct LinuxOptions {
    std::string ntp_sock;        // --ntp-sock PATH: samples to the time daemon's socket
    std::optional<int> ntp_shm;  // --ntp-shm UNIT: samples to the NTP shared-memory segment
    std::string line;            // --line SOURCE: the receiver's line on a device file
    std::vector<std::string> dos_arguments;  // everything from the first other word on
};

struct TakenOptions {
    std::optional<LinuxOptions> options;
    std::string error;  // when options is empty: one German line, without the program's name
};

// Takes the leading "--name VALUE" pairs of args (argv without the program's name). A word that
// is not one of the names ends them: it and all after it are DOS words, whatever they look like.
TakenOptions take_linux_options(const std::vector<std::string>& args);
