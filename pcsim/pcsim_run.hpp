#pragma once
// One run of pcsim from its options: every refusal before the first file is opened, the run
// (headless, or on the terminal paced to real time), then its outputs written.
#include "pcsim/pcsim_options.hpp"

// Gives the exit code: the program's, 124 after --until, 128 + the signal after a signal, 2 for
// a refusal or an output that could not be written (said on standard error).
int run_pcsim(const PcsimOptions& options);
