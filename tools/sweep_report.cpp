/*
 * Run statistics are folded into a tally, and a tally is turned into a table row or a line of
 * text. A single run enters through the same merge that joins two tallies, so both follow one set
 * of rules for sums and extremes. The text functions only read the tally; faults_of works on one
 * run's statistics and needs no tally.
 */
#include "tools/sweep_report.hpp"

#include <algorithm>
#include <cstdio>

// Builds a tally of one run and hands it to the other overload, so a new field has to be filled
// here and combined there.
void SweepTally::add(const RunStats& st) {
    SweepTally one;
    one.runs = 1;
    one.minutes = st.each_minute;
    one.displays_wrong = st.minutes_wrong;
    one.settings = st.clock_settings;
    one.settings_off = st.settings_off;
    one.worst_setting_s = st.worst_setting_error_s;
    // For one run the fewest and the most are the same number; merging runs with 50 and 57 right
    // then gives 50 and 57.
    one.fewest_right = one.most_right = st.each_minute.right;
    one.samples = st.samples_judged;
    one.samples_off = st.samples_off;
    one.worst_sample_ms = st.sample_error_ms.max;
    add(one);
}

// Counts add up, worsts keep the larger value. An untouched tally leaves the extremes as they
// were, since its fewest_right is UINT32_MAX and its most_right 0.
void SweepTally::add(const SweepTally& other) {
    runs += other.runs;
    minutes.judged += other.minutes.judged;
    minutes.right += other.minutes.right;
    minutes.wrong += other.minutes.wrong;
    minutes.stale += other.minutes.stale;
    minutes.not_shown += other.minutes.not_shown;
    displays_wrong += other.displays_wrong;
    settings += other.settings;
    settings_off += other.settings_off;
    worst_setting_s = std::max(worst_setting_s, other.worst_setting_s);
    samples += other.samples;
    samples_off += other.samples_off;
    worst_sample_ms = std::max(worst_sample_ms, other.worst_sample_ms);
    fewest_right = std::min(fewest_right, other.fewest_right);
    most_right = std::max(most_right, other.most_right);
}

double SweepTally::right_share() const {
    // No judged minutes gives 0 instead of dividing by zero. The cast must precede the division:
    // 45 of 60 gives 0.75, where integers would give 0.
    return minutes.judged == 0 ? 0 : static_cast<double>(minutes.right) / minutes.judged;
}

std::string faults_of(const RunStats& st, double tolerance_s) {
    std::string faults;
    char text[120];
    if (st.minutes_wrong > 0 || st.each_minute.wrong > 0) {
        std::snprintf(text, sizeof text, "%u wrong minutes shown", st.minutes_wrong);
        faults = text;
        // The second count is added only where it differs from the first.
        if (st.each_minute.wrong != st.minutes_wrong) {
            std::snprintf(text, sizeof text, ", %u minutes wrong at their first second",
                          st.each_minute.wrong);
            faults += text;
        }
    }
    // The tolerance decides only whether settings are reported; the number printed is
    // settings_off, whatever the tolerance.
    if (st.worst_setting_error_s > tolerance_s) {
        std::snprintf(text, sizeof text, "%s%u settings more than 20 ms off, the worst %.3f s",
                      faults.empty() ? "" : ", ", st.settings_off, st.worst_setting_error_s);
        faults += text;
    }
    if (st.samples_off > 0) {
        std::snprintf(text, sizeof text,
                      "%s%u samples more than 20 ms from their true second, the worst %.1f ms",
                      faults.empty() ? "" : ", ", st.samples_off, st.sample_error_ms.max);
        faults += text;
    }
    return faults;
}

// Eleven columns: tally_rule needs as many, and tally_cells the same order.
std::string tally_header() {
    return "| minutes | right | right % | wrong | stale | not shown | settings | over 20 ms | "
           "worst "
           "setting | samples | over 20 ms |";
}

std::string tally_rule() {
    return "|---|---|---|---|---|---|---|---|---|---|---|";
}

std::string tally_cells(const SweepTally& t) {
    char text[200];
    // The dash stays when there were no settings, which sets that case apart from a worst error of
    // 0.000 s.
    char worst[24] = "-";
    if (t.settings > 0) std::snprintf(worst, sizeof worst, "%.3f s", t.worst_setting_s);
    std::snprintf(text, sizeof text, "| %u | %u | %.1f | %u | %u | %u | %u | %u | %s | %u | %u |",
                  t.minutes.judged, t.minutes.right, 100 * t.right_share(), t.minutes.wrong,
                  t.minutes.stale, t.minutes.not_shown, t.settings, t.settings_off, worst,
                  t.samples, t.samples_off);
    return text;
}

std::string tally_summary(const SweepTally& t) {
    char text[300];
    std::snprintf(text, sizeof text,
                  "%u runs: %u minutes, right %u (%.1f %%), wrong %u, stale %u, not shown %u; %u "
                  "settings, %u more than 20 ms off",
                  t.runs, t.minutes.judged, t.minutes.right, 100 * t.right_share(), t.minutes.wrong,
                  t.minutes.stale, t.minutes.not_shown, t.settings, t.settings_off);
    std::string s = text;
    if (t.settings > 0) {
        std::snprintf(text, sizeof text, ", the worst %.3f s", t.worst_setting_s);
        s += text;
    }
    std::snprintf(text, sizeof text, "; %u samples, %u more than 20 ms off", t.samples,
                  t.samples_off);
    s += text;
    if (t.samples > 0) {
        std::snprintf(text, sizeof text, ", the worst %.1f ms", t.worst_sample_ms);
        s += text;
    }
    return s;
}
