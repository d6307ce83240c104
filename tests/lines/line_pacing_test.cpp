// When the Linux realisation sleeps before a read of the line, and for how long.
#include "lines/line_pacing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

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
        {8, 35, 1},      // a spike: gone at the first read
        {38, 45, 2},     // two spikes run together: gone long before a 0 would end
        {52, 60, 3},     // and longer
        {100, 115, 4},   // a 0
        {130, 135, 5},   // a late 0: still told apart from a 1
        {170, 175, 7},   // an early 1
        {200, 225, 8},   // a 1
        {238, 240, 11},  // longer than any 1: closely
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

constexpr int64_t sec = 1000 * ms;

// A module upside down on a printer port: the wire low during each pulse, its end (the rise)
// reported, its beginning (the fall) found only by reads. Played to the pacer as the Linux
// realisation reads it: while high at the planned reads (polled every ms where none are
// planned), while low at the reported rise. A fall found by reads close together is stamped
// halfway between them.
struct FallFound {
    int64_t at_ns;           // the fall on the wire
    int64_t stamp_ns;        // when the reads say it came
    int64_t uncertainty_ns;  // since the read before, which saw the line high
};
struct Played {
    std::vector<FallFound> falls;
    int reads = 0;  // wake-ups from count_from on: each read after a wait, and each report
};
Played play_inverted(PollPacer& p, const std::vector<std::pair<int64_t, int64_t>>& lows,
                     int64_t until, int64_t count_from = 0) {
    Played out;
    const auto low_at = [&](int64_t t) {
        for (const auto& [from, to] : lows) {
            if (t >= from && t < to) return true;
        }
        return false;
    };
    int64_t t = 0;
    int64_t last_read = 0;
    size_t next_low = 0;
    read_at(p, t, 0x40);
    while (t < until) {
        if (p.line_high) {
            t += pacer_fall_read_wait_ns(p, line, t).value_or(ms);
        } else {
            while (next_low < lows.size() && lows[next_low].second <= last_read) ++next_low;
            t = lows[next_low].second;  // woken by the report of the end
            pacer_reported(p);
        }
        if (t >= count_from) ++out.reads;
        const bool high = !low_at(t);
        if (high != p.line_high) {
            const int64_t since = t - last_read;
            int64_t stamp = t;
            if (!high && since <= pace_fall_timed_ns && pacer_plans_fall_reads(p))
                stamp -= since / 2;
            if (!high) {
                int64_t at = t;
                for (const auto& [from, to] : lows) {
                    if (from <= t && t < to) at = from;
                }
                out.falls.push_back({at, stamp, since});
            }
            pacer_line_changed(p, high, stamp, false, high ? 0 : since);
        }
        pacer_read(p, line, high ? 0x40 : 0x00);
        last_read = t;
    }
    return out;
}

// Pulses a second apart from 1 s on, each 100 ms long (200 ms where `ones` says), none in the
// second `missing` names, the one in second `moved` that many ms late.
std::vector<std::pair<int64_t, int64_t>> inverted_pulses(int seconds, int missing = -1,
                                                         int moved = -1, int64_t by_ms = 0) {
    std::vector<std::pair<int64_t, int64_t>> lows;
    for (int s = 1; s <= seconds; ++s) {
        if (s == missing) continue;
        const int64_t from = s * sec + (s == moved ? by_ms * ms : 0) + (s % 3) * ms;
        lows.emplace_back(from, from + (s % 2 ? 100 : 200) * ms);
    }
    return lows;
}

TEST(PollPacer, UpsideDownThePulsesBeginningsAreReadForWhereTheyAreDue) {
    struct Case {
        const char* what;
        int missing, moved;
        int64_t by_ms;
        int64_t closest_ms;  // the moved (or next) pulse's beginning is stamped this close
        bool timed;          // ... by reads close together
    };
    const Case cases[] = {
        {"on time", -1, 20, 0, 2, true},
        {"10 ms early", -1, 20, -10, 2, true},
        {"14 ms late", -1, 20, 14, 2, true},
        {"25 ms late: found by the wider reads", -1, 20, 25, 8, false},
        {"20 ms early: before the first read", -1, 20, -20, 20, false},
        {"second 59 has none: the next one", 19, 20, 0, 2, true},
    };
    for (const Case& c : cases) {
        PollPacer p = make_poll_pacer(true);
        const Played played =
            play_inverted(p, inverted_pulses(30, c.missing, c.moved, c.by_ms), 30 * sec + 500 * ms);
        ASSERT_TRUE(pacer_plans_fall_reads(p)) << c.what;
        EXPECT_EQ(p.places_lost, 0) << c.what;
        for (const FallFound& f : played.falls) {
            const int64_t second = (f.at_ns + 500 * ms) / sec;
            if (second != c.moved) continue;
            EXPECT_LE(std::abs(f.stamp_ns - f.at_ns), c.closest_ms * ms) << c.what;
            EXPECT_EQ(f.uncertainty_ns <= 15 * ms, c.timed) << c.what;
        }
        // Once the place is held (from the fifth second on): every other beginning closely.
        for (const FallFound& f : played.falls) {
            if (f.at_ns < 6000 * ms || (f.at_ns + 500 * ms) / sec == c.moved) continue;
            EXPECT_LE(f.uncertainty_ns, pace_fall_close_ns) << c.what << " at " << f.at_ns / ms;
        }
    }
    // A drop-out within a pulse (high from 50 to 55 ms of a 1): its end is found within 10 ms,
    // so the pulse reads as one; the next pulse's beginning closely as before.
    auto lows = inverted_pulses(30);
    const auto [from, to] = lows[19];
    lows[19] = {from, from + 50 * ms};
    lows.insert(lows.begin() + 20, {from + 55 * ms, to});
    PollPacer p = make_poll_pacer(true);
    const Played played = play_inverted(p, lows, 30 * sec + 500 * ms);
    bool found = false;
    for (const FallFound& f : played.falls) {
        if (f.at_ns == from + 55 * ms) {
            found = true;
            EXPECT_LE(f.stamp_ns + f.uncertainty_ns / 2, f.at_ns + 10 * ms);
        }
        if (f.at_ns > from) {
            EXPECT_LE(std::abs(f.stamp_ns - f.at_ns), 10 * ms);
        }
    }
    EXPECT_TRUE(found);
}

TEST(PollPacer, UpsideDownALineWokenAFewTimesASecondAndPolledOnlyWhereThePlaceIsLost) {
    // Until the place is held, polled (here every ms): a thousand reads a second and more.
    PollPacer p = make_poll_pacer(true);
    const Played start = play_inverted(p, inverted_pulses(3), 3500 * ms);
    EXPECT_GT(start.reads, 2000);
    // Then a few reads a second: the close reads, the one before them, and the end's report.
    PollPacer q = make_poll_pacer(true);
    const Played minute = play_inverted(q, inverted_pulses(70), 70 * sec, 10 * sec);
    EXPECT_LE(minute.reads, 60 * 8);
    EXPECT_GE(minute.falls.size(), 69U);
    // No beginning for ten seconds (a line stuck high): the place is lost, and the line polled.
    PollPacer r = make_poll_pacer(true);
    auto lows = inverted_pulses(10);
    play_inverted(r, lows, 10 * sec + 500 * ms);
    ASSERT_TRUE(pacer_fall_read_wait_ns(r, line, 19 * sec + 500 * ms));
    EXPECT_FALSE(pacer_fall_read_wait_ns(r, line, 20 * sec + 200 * ms));
    // A module the right way up never reads so: its highs are pulses.
    PollPacer u = make_poll_pacer(true);
    for (int64_t s = 1; s <= 12; ++s) pulse(u, s * sec, true, false);
    EXPECT_FALSE(pacer_plans_fall_reads(u));
}
