// A module whose output is high between pulses: /FILTER notices it from the line and reads it
// the other way round, with no minute wrong and no old time left standing.
#include <gtest/gtest.h>

#include <cstdio>

#include "calendar/legal_time.hpp"
#include "receiver_harness.hpp"

namespace {

// The time line halfway through each second of the run: a time there must be that second's,
// or the one before it.
struct TimeLineCheck {
    int shown = 0;  // seconds with a time on the screen
    int wrong = 0;  // of those, seconds whose HH:MM:SS was older or another
};

TimeLineCheck check_time_lines(const ReceiverRun& run, int seconds_of_run) {
    TimeLineCheck check;
    for (int s = 0; s < seconds_of_run; ++s) {
        const std::string line = run.time_line_at(s + 0.5);
        if (line.size() < 12 || line[2] != ':' || line[5] != ':') continue;
        ++check.shown;
        // Second 59 has no pulse to count, nor has a lost one: the second before stands.
        bool right = false;
        for (const int back : {0, 1}) {
            const CivilTime t = berlin_legal_from_utc(run.start_utc_us / us_per_second + s - back);
            char text[16];
            std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
            right = right || line.compare(0, 8, text) == 0;
        }
        if (!right) ++check.wrong;
    }
    return check;
}

TEST(UpsideDown, ThirtyMinutesOfALineUpsideDownAreReadAsTheyAre) {
    const std::vector<std::string> words = {"--headless", "--start",  "2026-12-24 12:00:00",
                                            "--until",    "1800",     "--seed",
                                            "7",          "--jitter", "20",
                                            "--spikes",   "2",        "--lose-per-hour",
                                            "5",          "--invert", "zeitfang",
                                            "1",          "/FILTER"};
    const Result<PcsimOptions> parsed = parse_pcsim_options(words);
    ASSERT_TRUE(parsed) << parsed.refusal();
    ASSERT_TRUE(parsed->invert);

    const RunStats st = run_with_stats(*parsed, "1 /FILTER");
    EXPECT_GE(st.minutes_right, 25u);
    EXPECT_EQ(st.minutes_wrong, 0u);

    // Every second the screen shows a time, it is the time of that second.
    const ReceiverRun run = run_receiver(*parsed);
    const TimeLineCheck check = check_time_lines(run, 1800);
    EXPECT_GE(check.shown, 25 * 60);
    EXPECT_EQ(check.wrong, 0);

    // The plain receiver reads the gaps as pulses: nothing.
    PcsimOptions plain = *parsed;
    plain.program_arguments = {"1"};
    EXPECT_EQ(run_with_stats(plain, "1").minutes_right, 0u);
}

}  // namespace
