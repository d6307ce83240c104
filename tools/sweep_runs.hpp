#pragma once
// The runs of a sweep: each is zeitfang on the simulated PC as `pcsim --stats WORDS` runs it,
// judged by pcsim's statistics. Many run at once in worker processes: the receiver keeps its
// state in globals, so one process holds one run at a time. Progress goes to standard error.
#include <string>
#include <vector>

#include "pcsim/run_stats.hpp"

struct SweepOutcome {
    RunStats stats;
    std::string error;  // the run could not be set up: the reason
};

// words: pcsim's command line without "pcsim". Results in the order of the runs.
std::vector<SweepOutcome> run_sweep(const std::vector<std::vector<std::string>>& runs,
                                    unsigned processes);

// "pcsim WORD ...", each word quoted for a shell where it needs it.
std::string pcsim_command(const std::vector<std::string>& words);
