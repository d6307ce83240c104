// When the Linux realisation sleeps before a read of the line, and for how long.
#include "lines/line_pacing.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace {

constexpr uint16_t line = 0x379;
constexpr int64_t ms = 1'000'000;

// Reads `value` at `t`, after whatever wait the pacer asks for; gives that wait. As the Linux
// realisation does, a read of the line that finds bit 6 changed tells the pacer of the change.
int64_t read_at(PollPacer& p, int64_t t, uint8_t value, uint16_t port = line) {
    const int64_t wait = pacer_wait_ns(p, port, t);
    const bool high = (value & 0x40) != 0;
    if (port == line && (!p.have_port || high != p.line_high)) {
        pacer_line_changed(p, high, t, !p.have_port);
    }
    pacer_read(p, port, value);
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

// A pulse from t to t + 100 ms, each change reported or not, each read after the wait asked for.
void pulse(PollPacer& p, int64_t t, bool rise_reported, bool fall_reported) {
    read_at(p, t, 0x00);
    read_at(p, t + 1, 0x00);
    if (rise_reported) pacer_reported(p);
    read_at(p, t + 2, 0x40);
    read_at(p, t + 3, 0x40);
    read_at(p, t + 4, 0x40);
    if (fall_reported) pacer_reported(p);
    read_at(p, t + 100 * ms, 0x00);
    read_at(p, t + 100 * ms + 1, 0x00);
}

TEST(PollPacer, AWaitForAReportEndsJustAfterTheNextEdgeIsDue) {
    PollPacer p = make_poll_pacer(true);
    read_at(p, 0, 0x00);
    read_at(p, 1, 0x00);
    EXPECT_EQ(pacer_wait_ns(p, line, 2), pace_report_ns);  // nothing seen yet: the longest wait
    pacer_reported(p);
    EXPECT_EQ(pacer_wait_ns(p, line, 3), 0);                               // a report: read at once
    for (int64_t s = 1; s <= 3; ++s) pulse(p, s * 1000 * ms, true, true);  // falls earn trust
    ASSERT_TRUE(p.falls_trusted);
    struct Case {
        uint8_t level;  // read twice from `from` on, then the wait asked for at t
        int64_t from, t;
        int64_t wait;
    };
    const int64_t rise = 3000 * ms + 2;  // the last pulse's
    const Case cases[] = {
        {0x00, 3400 * ms, 3500 * ms, rise + 1040 * ms - 3500 * ms},  // the next rise, and 40 ms
        {0x00, 3400 * ms, 4039 * ms, rise + 1040 * ms - 4039 * ms},
        {0x00, 3400 * ms, 4100 * ms, rise + 2040 * ms - 4100 * ms},  // second 59 had no pulse
        {0x00, 3400 * ms, 6100 * ms, pace_report_ns},                // none for three seconds
        {0x40, 5000 * ms, 5010 * ms, 240 * ms},        // the end of the pulse that rose at 5000 ms
        {0x40, 5000 * ms, 5300 * ms, pace_report_ns},  // a line stuck high
    };
    for (const Case& c : cases) {
        PollPacer q = p;
        read_at(q, c.from, c.level);
        read_at(q, c.from + 1, c.level);
        EXPECT_EQ(pacer_wait_ns(q, line, c.t), c.wait) << int(c.level) << " at " << c.t / ms;
    }
}

TEST(PollPacer, ReportsAreTrustedOnlyWhileTheyComeRisesAndFallsApart) {
    PollPacer p = make_poll_pacer(true);
    EXPECT_TRUE(p.rises_trusted);
    EXPECT_FALSE(p.falls_trusted);  // earned: a printer port reports only the rise
    // Until then, a reported pulse's end is polled for.
    pulse(p, 1000 * ms, true, false);
    read_at(p, 2000 * ms, 0x00);
    read_at(p, 2000 * ms + 1, 0x00);
    pacer_reported(p);
    read_at(p, 2000 * ms + 2, 0x40);
    read_at(p, 2000 * ms + 3, 0x40);
    EXPECT_EQ(pacer_wait_ns(p, line, 2000 * ms + 4), pace_fall_poll_ns);
    for (int64_t s = 3; s <= 5; ++s) pulse(p, s * 1000 * ms, true, true);
    EXPECT_TRUE(p.falls_trusted);
    for (int64_t s = 6; s <= 8; ++s) pulse(p, s * 1000 * ms, false, true);  // rises unreported
    EXPECT_FALSE(p.rises_trusted);
    EXPECT_TRUE(p.falls_trusted);
    EXPECT_EQ(pacer_wait_ns(p, line, 8500 * ms), pace_far_ns);  // polled for the rise again
    for (int64_t s = 9; s <= 11; ++s) pulse(p, s * 1000 * ms, true, false);
    EXPECT_TRUE(p.rises_trusted);
    EXPECT_FALSE(p.falls_trusted);
    pacer_reports_ended(p);  // the driver gave up: polled, whatever came before
    EXPECT_EQ(pacer_wait_ns(p, line, 11500 * ms), pace_far_ns);
}

// A printer port reports the rise of a pulse and not its end: the pulse is read at its planned
// times only. Each case is a high of the given length; the reads the pacer plans find its end no
// later than `found_by` after the rise, in `reads` reads.
TEST(PollPacer, APulseWhoseEndIsNotReportedIsReadAtPlannedTimesCloserWhereItsEndDecides) {
    struct Case {
        int64_t high_ms;
        int64_t found_by_ms;
        int reads;
    };
    const Case cases[] = {
        {8, 35, 1},     // a spike: gone at the first read
        {100, 115, 2},  // a 0
        {130, 135, 3},  // a late 0: still told apart from a 1
        {170, 175, 5},  // an early 1
        {200, 225, 6},  // a 1
        {238, 240, 9},  // longer than any 1: closely
    };
    for (const Case& c : cases) {
        PollPacer p = make_poll_pacer(true);
        const int64_t rise = 5000 * ms;
        read_at(p, rise - 2 * ms, 0x00);
        read_at(p, rise - ms, 0x00);
        pacer_reported(p);
        read_at(p, rise, 0x40);
        int64_t t = rise;
        int reads = 0;
        for (;;) {
            const std::optional<int64_t> wait = pacer_pulse_read_wait_ns(p, line, t);
            ASSERT_TRUE(wait) << c.high_ms << " ms, at " << (t - rise) / ms;
            t += *wait;
            ++reads;
            pacer_reset(p);  // a planned read is made at once
            if (t - rise >= c.high_ms * ms) break;
            read_at(p, t, 0x40);
        }
        read_at(p, t, 0x00);
        EXPECT_LE(t - rise, c.found_by_ms * ms) << c.high_ms;
        EXPECT_EQ(reads, c.reads) << c.high_ms;
        EXPECT_FALSE(pacer_pulse_read_wait_ns(p, line, t + ms)) << "low: the rise is reported";
    }
}

TEST(PollPacer, NoPlannedReadsWhereTheEndIsReportedOrThePulseLongOver) {
    PollPacer p = make_poll_pacer(true);
    for (int64_t s = 1; s <= 3; ++s) pulse(p, s * 1000 * ms, true, true);  // serial, GPIO
    pacer_reported(p);
    read_at(p, 4000 * ms, 0x40);
    EXPECT_FALSE(pacer_pulse_read_wait_ns(p, line, 4010 * ms));
    PollPacer q = make_poll_pacer(true);  // a printer port: no report of the end
    read_at(q, 0, 0x00);
    pacer_reported(q);
    read_at(q, 1000 * ms, 0x40);
    EXPECT_EQ(pacer_pulse_read_wait_ns(q, line, 1000 * ms), 35 * ms);
    EXPECT_FALSE(pacer_pulse_read_wait_ns(q, 0x37A, 1000 * ms));  // another port
    // A line high for longer than a pulse (stuck, or upside down): polled as the program asks.
    EXPECT_FALSE(pacer_pulse_read_wait_ns(q, line, 1000 * ms + pace_pulse_reads_end_ns));
    // And so are its next highs, for a while: upside down, a high is the gap between pulses,
    // and the wire's fall that begins the next pulse may come soon after a short one.
    read_at(q, 1900 * ms, 0x00);
    for (int64_t s = 2; s <= 12; ++s) {
        pacer_reported(q);
        read_at(q, s * 1000 * ms, 0x40);
        EXPECT_EQ(pacer_pulse_read_wait_ns(q, line, s * 1000 * ms).has_value(), s >= 12) << s;
        read_at(q, s * 1000 * ms + 100 * ms, 0x00);
    }
}

}  // namespace
