#pragma once
// What the runs of a sweep showed, added up by group (a cell of the noise grid, a level of one
// noise), as table rows; and the faults of a single run.
#include <cstdint>
#include <string>

#include "pcsim/run_stats.hpp"

struct SweepTally {
    uint32_t runs = 0;
    MinuteTally minutes;          // every minute of every run, judged at its first second
    uint32_t displays_wrong = 0;  // displays judged wrong when shown
    uint32_t settings = 0, settings_off = 0;
    double worst_setting_s = 0;
    uint32_t samples = 0, samples_off = 0;  // for the time daemon, judged from outside
    double worst_sample_ms = 0;
    uint32_t fewest_right = UINT32_MAX, most_right = 0;  // minutes right in one run
    void add(const RunStats& st);
    void add(const SweepTally& other);
    double right_share() const;  // of the minutes judged
};

// A run's faults, or the empty text: a wrong minute (shown wrong, or wrong at a minute's first
// second), a setting more than tolerance_s off, a sample more than 20 ms from its true second.
std::string faults_of(const RunStats& st, double tolerance_s);

// Markdown table cells after the group's own: minutes, right, right %, wrong, stale, not shown,
// settings, over 20 ms, worst; samples, over 20 ms.
std::string tally_header();
std::string tally_rule();
std::string tally_cells(const SweepTally& t);
// One line: the minutes and settings of all runs.
std::string tally_summary(const SweepTally& t);
