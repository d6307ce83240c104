// A module whose output is high between pulses: /FILTER notices it from the line, reads it the
// other way round and says so, with no minute wrong and no old time left standing.
#include <gtest/gtest.h>

#include <string>

#include "receiver_harness.hpp"

namespace {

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

    const WatchedRun run = run_watched(*parsed, "1 /FILTER");
    const MinuteTally& each = run.stats.each_minute;
    EXPECT_GE(each.right, 25u);
    EXPECT_EQ(each.wrong, 0u);
    EXPECT_EQ(each.stale, 0u);
    EXPECT_EQ(run.stats.minutes_wrong, 0u);
    // The screen says so, from a few seconds after the start.
    EXPECT_EQ(run.result.row(11).substr(run.result.row(11).size() - 19), "Leitung: invertiert");
    const size_t first = run.screen_log.find("Leitung: invertiert");
    ASSERT_NE(first, std::string::npos);
    EXPECT_LT(std::stod(run.screen_log.substr(run.screen_log.rfind('\n', first) + 1)), 10.0);

    // The plain receiver reads the gaps as pulses: nothing.
    PcsimOptions plain = *parsed;
    plain.program_arguments = {"1"};
    EXPECT_EQ(run_with_stats(plain, "1").minutes_right, 0u);
}

}  // namespace
