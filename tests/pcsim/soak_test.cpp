// A day of noisy reception on the simulated PC: whatever the signal does, no clock setting is
// ever more than a second from the transmitter's time.
#include <gtest/gtest.h>

#include <iostream>

#include "receiver_harness.hpp"

namespace {

RunStats soak(const std::string& args) {
    PcsimOptions o = receiver_options("2026-12-24 12:00:00", 24 * 3600, args);
    o.reception.seed = 2026;
    o.reception.jitter_ms = 20;
    o.reception.spikes_per_minute = 2;
    o.reception.losses_per_hour = 5;
    return run_with_stats(o, args);
}

TEST(Soak, ADayOfNoiseNeverSetsTheClockWrongly) {
    for (const char* args : {"1", "1 /FILTER"}) {
        const RunStats st = soak(args);
        if (std::string(args) == "1") {
            EXPECT_GT(st.pulses_read, 80'000u);
        }
        EXPECT_LE(st.worst_setting_error_s, 1.0) << args;
        const double worst = st.worst_setting_error_s;
        std::cout << "zeitfang " << args << ": " << st.minutes_shown << " minutes shown, "
                  << st.minutes_right << " right, " << st.clock_settings
                  << " clock settings, the worst " << worst << " s off\n";
        RecordProperty(std::string(args) + " minutes right", static_cast<int>(st.minutes_right));
        if (std::string(args).find("FILTER") != std::string::npos) {
            // The phase-locked receiver shows nearly every minute, never a wrong one, and sets
            // the clock to within a hundredth or two.
            EXPECT_GE(st.minutes_right, 1430u);
            EXPECT_EQ(st.minutes_wrong, 0u);
            EXPECT_GT(st.clock_settings, 1400u);
            EXPECT_LE(worst, 0.020);
        }
    }
}

}  // namespace

namespace {

TEST(Soak, AHarshDayWithTheFilterShowsNoMinuteWrong) {
    PcsimOptions o = receiver_options("2026-12-24 12:00:00", 24 * 3600, "1 /FILTER");
    o.reception.seed = 2026;
    o.reception.jitter_ms = 30;
    o.reception.spikes_per_minute = 10;
    o.reception.losses_per_hour = 30;
    const RunStats st = run_with_stats(o, "1 /FILTER");
    EXPECT_GE(st.minutes_right, 1430u);
    EXPECT_EQ(st.minutes_wrong, 0u);
    EXPECT_GT(st.clock_settings, 1200u);
    EXPECT_LE(st.worst_setting_error_s, 0.020);
    // Its own counts: nearly every pulse read and sent on as a sample, most of the 14,400
    // spikes filtered (those that rise within a pulse merge with it), and one lock all day.
    EXPECT_TRUE(st.reads_levels);
    EXPECT_LE(st.pulses_read, st.pulses_sent);
    EXPECT_GE(st.pulses_read, st.pulses_sent * 99 / 100);
    EXPECT_GE(st.samples_sent, st.pulses_sent * 98 / 100);
    EXPECT_GE(st.spikes_filtered, 10'000u);
    EXPECT_LE(st.spikes_filtered, 14'400u * 11 / 10);
    EXPECT_EQ(st.resynchronisations, 0u);
}

TEST(Soak, SixNoisyHoursWithTheFilterShowNineMinutesInTenRight) {
    for (const char* args : {"1 /FILTER", "1"}) {
        PcsimOptions o = receiver_options("2027-03-27 21:00:00", 6 * 3600, args);
        o.reception.seed = 77;
        o.reception.jitter_ms = 25;
        o.reception.spikes_per_minute = 2;
        o.reception.losses_per_hour = 4;
        const RunStats st = run_with_stats(o, args);
        std::cout << "6 h, zeitfang " << args << ": " << st.minutes_right
                  << " of 360 minutes right\n";
        if (std::string(args).find("FILTER") != std::string::npos) {
            EXPECT_GE(st.minutes_right, 355u);
            EXPECT_EQ(st.minutes_wrong, 0u);
        }
        EXPECT_LE(st.worst_setting_error_s, 1.0) << args;
    }
}

}  // namespace
