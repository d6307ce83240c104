// The minute mark from many minutes' "no pulse" evidence.
#include "timesignal/reception/minute_count.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Minutes of clean seconds from serial `from` (second 0 at serial 0), with pulses lost, pulses
// in the mark, and the evidence each second gives; reports where each minute began.
struct MarkRun {
    std::set<int64_t> lost, in_mark;
    int64_t leap_at = -1;  // second 59 of this minute's serial carries a pulse, the gap follows
};

std::vector<int64_t> begins(const MarkRun& run, int64_t from, int64_t to) {
    MinuteCount c;
    std::vector<int64_t> starts;
    for (int64_t n = from; n < to; ++n) {
        if (minute_count_begins(c, n)) starts.push_back(n);
        const bool leap_second = run.leap_at >= 0 && n == run.leap_at;
        const int64_t in_minute = run.leap_at >= 0 && n > run.leap_at ? (n - 1) % 60 : n % 60;
        const bool gap = in_minute == 59 && !leap_second;
        float no_pulse = gap ? 1.0F : -1.0F;
        if (run.lost.count(n)) no_pulse = 1.0F;
        if (run.in_mark.count(n)) no_pulse = -1.0F;
        minute_count_read(c, n, no_pulse, leap_second);
    }
    return starts;
}

TEST(MinuteCount, FoundAtTheFirstGapAndKeptThroughLossesAndPulsesInTheMark) {
    const struct {
        const char* what;
        MarkRun run;
        int64_t from;
        std::vector<int64_t> starts;
    } cases[] = {
        {"clean, started 5 s into a minute", {}, 5, {60, 120, 180, 240}},
        {"a pulse lost later", {{130}, {}}, 5, {60, 120, 180, 240}},
        {"pulses in the mark of two minutes", {{}, {119, 179}}, 5, {60, 120, 180, 240}},
        // Before the first gap a lost pulse is taken for it; the gap soon leads.
        {"a pulse lost before the first gap", {{30}, {}}, 5, {31, 120, 180, 240}},
        {"a leap second at the end of the second minute", {{}, {}, 119}, 5, {60, 121, 181, 241}},
    };
    for (const auto& c : cases) EXPECT_EQ(begins(c.run, c.from, 270), c.starts) << c.what;
}

TEST(MinuteCount, MovesOnceConfirmedOnlyWhereAnotherSecondLeadsByThree) {
    MinuteCount c;
    for (int64_t n = 0; n < 600; ++n) minute_count_read(c, n, n % 60 == 59 ? 1.0F : -1.0F, false);
    ASSERT_EQ(c.state, MinuteCount::confirmed);
    // The gap moves to second 29 of the old count: a few minutes pass before the mark follows.
    int moved_after = -1;
    for (int64_t n = 600; n < 1200 && moved_after < 0; ++n) {
        if (minute_count_read(c, n, n % 60 == 29 ? 1.0F : -1.0F, false) == MarkChange::moved) {
            moved_after = static_cast<int>((n - 600) / 60);
        }
    }
    EXPECT_GE(moved_after, 1);
    EXPECT_LE(moved_after, 10);
    EXPECT_TRUE(minute_count_begins(c, 1230 + 60));
    EXPECT_FALSE(minute_count_begins(c, 1200));
}

}  // namespace
