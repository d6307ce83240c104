// A module whose output is high between pulses: /FILTER notices it from the line, reads it the
// other way round and says so, with no minute wrong and no old time left standing.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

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

// The time row's changes in a screen log: when, and what.
std::vector<std::pair<double, std::string>> time_rows(const std::string& screen_log) {
    std::vector<std::pair<double, std::string>> rows;
    for (const LoggedRow& r : logged_rows(screen_log)) {
        if (r.row == 5) rows.push_back({r.at, r.text});
    }
    return rows;
}

TEST(UpsideDown, ACaptureUpsideDownReadsAsTheCaptureItself) {
    // The turn is noticed a few seconds in, and those seconds are read again the right way up:
    // the minute mark among them is found as early, and every minute shown as on the capture.
    std::vector<std::vector<std::pair<double, std::string>>> runs;
    for (const bool invert : {false, true}) {
        const std::string capture =
            std::string(TEST_DATA_DIR) + "/recordings/dcf1-2012-01-10-a.edges";
        std::vector<std::string> words = {"--headless", "--replay", capture, "--until",
                                          "900",        "zeitfang", "1",     "/FILTER"};
        if (invert) words.insert(words.begin(), "--invert");
        const Result<PcsimOptions> parsed = parse_pcsim_options(words);
        ASSERT_TRUE(parsed) << parsed.refusal();
        const WatchedRun run = run_watched(*parsed, "1 /FILTER");
        EXPECT_EQ(run.stats.each_minute.wrong + run.stats.each_minute.stale, 0u);
        EXPECT_GE(run.stats.each_minute.right, 12u);
        runs.push_back(time_rows(run.screen_log));
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) {
        EXPECT_EQ(runs[0][i].second, runs[1][i].second);
        EXPECT_NEAR(runs[0][i].first, runs[1][i].first, 0.02) << runs[0][i].second;
    }
}

}  // namespace
