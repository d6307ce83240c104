// When the Linux realisation sleeps before a read of the line, and for how long.
#include "lines/line_pacing.hpp"

#include <gtest/gtest.h>

namespace {

constexpr uint16_t line = 0x379;
constexpr int64_t ms = 1'000'000;

// Reads `value` at `t`, after whatever wait the pacer asks for; gives that wait.
int64_t read_at(PollPacer& p, int64_t t, uint8_t value, uint16_t port = line) {
    const int64_t wait = pacer_wait_ns(p, port, t);
    pacer_read(p, port, value, t);
    return wait;
}

TEST(PollPacer, OnlyAWaitThatHasShownItselfIsHeldBack) {
    PollPacer p = make_poll_pacer(false);
    EXPECT_EQ(read_at(p, 0, 0x00), 0);
    EXPECT_EQ(read_at(p, 1000, 0x00), 0);            // a second look: the program may act on it
    EXPECT_EQ(read_at(p, 2000, 0x00), pace_far_ns);  // the third: it is plainly waiting
    pacer_reset(p);  // a delay, as before the sample 150 ms after a rise
    EXPECT_EQ(read_at(p, 3000, 0x00), 0);
    EXPECT_EQ(read_at(p, 4000, 0x00), 0);
    EXPECT_GT(read_at(p, 5000, 0x00), 0);
    // Another port (the viewer's pages) or another value is read at once.
    EXPECT_EQ(read_at(p, 6000, 0x00, 0x37A), 0);
    EXPECT_EQ(read_at(p, 7000, 0x40), 0);
}

TEST(PollPacer, WithoutReportsTheLineIsPolledCloselyWhereTheNextPulseCanBegin) {
    PollPacer p = make_poll_pacer(false);
    read_at(p, 0, 0x00);
    read_at(p, 1, 0x40);  // a rise at ~0
    read_at(p, 2, 0x40);
    read_at(p, 100 * ms, 0x00);  // its end
    read_at(p, 100 * ms + 1, 0x00);
    struct Case {
        int64_t t;
        int64_t wait;
    };
    const Case cases[] = {
        {500 * ms, pace_far_ns},  // mid-second: nothing can come
        {959 * ms, 1 * ms + 1},   // up to the window before the next second
        {970 * ms, pace_close_ns},  {1040 * ms, pace_close_ns},
        {1500 * ms, pace_far_ns},   {1990 * ms, pace_close_ns},  // pulse 0 after the minute gap
        {2990 * ms, pace_close_ns},                              // the pulse after a lost one
        {3500 * ms, pace_far_ns},
    };
    for (const Case& c : cases) EXPECT_EQ(pacer_wait_ns(p, line, c.t), c.wait) << c.t / ms;
}

TEST(PollPacer, ReportsAreTrustedOnlyWhileTheyCome) {
    PollPacer p = make_poll_pacer(true);
    auto pulse = [&p](int64_t t, bool reported) {
        read_at(p, t, 0x00);
        read_at(p, t + 1, 0x00);
        if (reported) pacer_reported(p);
        read_at(p, t + 2, 0x40);
    };
    read_at(p, 0, 0x00);
    read_at(p, 1, 0x00);
    EXPECT_EQ(pacer_wait_ns(p, line, 2), pace_reported_ns);
    pacer_reported(p);
    EXPECT_EQ(pacer_wait_ns(p, line, 3), 0);  // a report: read at once
    pulse(1'000 * ms, false);
    pulse(2'000 * ms, false);
    EXPECT_TRUE(p.trusted);
    pulse(3'000 * ms, false);  // three rises in a row that nothing reported
    EXPECT_FALSE(p.trusted);
    read_at(p, 3000 * ms + 3, 0x40);
    EXPECT_EQ(pacer_wait_ns(p, line, 3500 * ms), pace_far_ns);
    pulse(4'000 * ms, true);
    pulse(5'000 * ms, true);
    pulse(6'000 * ms, true);
    EXPECT_TRUE(p.trusted);
}

}  // namespace
