#pragma once
// The files a run of pcsim writes, looked at before any of them is opened: each can be written
// and is no directory, and no two name one file (that none is the recording being replayed, the
// options already see). So a run refused for any reason leaves every file as it was.
#include <optional>
#include <string>
#include <vector>

#include "pcsim/pcsim_options.hpp"
#include "textkit/result.hpp"

struct OutputFile {
    const char* option;  // "--screen-log", ...
    std::string path;
};

// The outputs the options name, in the order of pcsim's usage text.
std::vector<OutputFile> output_files(const PcsimOptions& options);

// Refused, with one line for the user, when the outputs cannot all be written as asked; nothing on
// disk changes either way. One file is the same inode for files that exist (through any link),
// the same resolved path for those not yet there. A device (/dev/null) may be named more than
// once: nothing is overwritten there.
Result<void> check_output_files(const PcsimOptions& options);
