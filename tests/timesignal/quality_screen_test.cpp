// /FILTER's quality rows as a person sees them, read from the screen log as pcsim writes it: how
// many of the last 60 seconds were read surely, against how many the signal let through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "receiver_harness.hpp"

namespace {

// The NN of "NN/60" on the register's row (row 8, three below the time line), as it stood
// halfway through each second from `from_s` to `to_s`.
std::vector<int> sure_seconds_each_second(const std::string& screen_log, int from_s, int to_s) {
    std::vector<std::pair<double, int>> changes;
    for (const LoggedRow& r : logged_rows(screen_log)) {
        const std::string& t = r.text;
        if (r.row != 8 || t.size() < 5 || t.compare(t.size() - 3, 3, "/60") != 0) continue;
        changes.push_back({r.at, std::stoi(t.substr(t.size() - 5, 2))});
    }
    std::vector<int> each;
    size_t i = 0;
    int now = -1;
    for (int s = from_s; s < to_s; ++s) {
        while (i < changes.size() && changes[i].first <= s + 0.5) now = changes[i++].second;
        each.push_back(now);
    }
    return each;
}

double mean(const std::vector<int>& v) {
    double sum = 0;
    for (const int x : v) sum += x;
    return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

PcsimOptions half_an_hour(uint64_t seed, double jitter, double spikes, double losses_per_hour) {
    PcsimOptions o = receiver_options("2026-12-24 12:00:00", 1800, "1 /FILTER");
    o.reception.seed = seed;
    o.reception.jitter_ms = jitter;
    o.reception.spikes_per_minute = spikes;
    o.reception.losses_per_hour = losses_per_hour;
    return o;
}

TEST(QualityScreen, CountsTheSecondsReadSurelyAsTheSignalHasThem) {
    // Light noise (the soak's noisy day): nearly every second sure, every minute shown right.
    const WatchedRun light = run_watched(half_an_hour(1, 20, 2, 5), "1 /FILTER");
    const std::vector<int> light_each = sure_seconds_each_second(light.screen_log, 120, 1800);
    EXPECT_GE(mean(light_each), 57);
    EXPECT_GE(light.stats.each_minute.right, 28u);

    // A quarter of the pulses lost: 44 of 59 pulses and the mark, 45 of 60, are left to read.
    const WatchedRun lossy = run_watched(half_an_hour(1, 0, 0, 900), "1 /FILTER");
    const std::vector<int> lossy_each = sure_seconds_each_second(lossy.screen_log, 120, 1800);
    EXPECT_GE(mean(lossy_each), 38);
    EXPECT_LE(mean(lossy_each), 52);
    EXPECT_GE(lossy.stats.each_minute.right, 20u);
    EXPECT_EQ(lossy.stats.each_minute.wrong, 0u);

    // The rows stand below the date line and never reach the seconds count's columns.
    for (const WatchedRun* run : {&light, &lossy}) {
        EXPECT_EQ(run->result.row(7), "");
        EXPECT_EQ(run->result.row(8).substr(0, 10), "Sekunden: ");
        EXPECT_EQ(run->result.row(11).substr(0, 9), "Zustand: ");
        EXPECT_EQ(run->result.row(12), "");
    }
}

TEST(QualityScreen, ThePlainReceiversScreenHasNone) {
    const WatchedRun plain = run_watched(half_an_hour(1, 20, 2, 5), "1");
    for (int row = 7; row <= 25; ++row) EXPECT_EQ(plain.result.row(row), "") << row;
    for (const LoggedRow& r : logged_rows(plain.screen_log)) EXPECT_LE(r.row, 6) << r.text;
}

}  // namespace
