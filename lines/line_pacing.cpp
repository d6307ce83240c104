#include "lines/line_pacing.hpp"

#include <algorithm>
#include <iterator>

namespace {
constexpr int64_t second_ns = 1'000'000'000;
// The pulse after a lost one, and pulse 0 after the minute gap, come 2 or 3 seconds on.
constexpr int later_seconds = 3;
constexpr int changes_to_judge = 3;

// Counts a change of the line towards trusting, or not trusting, the reports of its kind.
void judge(bool reported, int& reported_in_row, int& unreported_in_row, bool& trusted) {
    if (reported) {
        unreported_in_row = 0;
        if (++reported_in_row >= changes_to_judge) trusted = true;
    } else {
        reported_in_row = 0;
        if (++unreported_in_row >= changes_to_judge) trusted = false;
    }
}

// Polling for a rise nothing reports: closely where it can come, a whole number of seconds
// after the last one.
int64_t poll_wait_ns(const PollPacer& pacer, int64_t now_ns) {
    if (!pacer.have_rise) return pace_far_ns;
    int64_t wait = pace_far_ns;
    for (int k = 1; k <= later_seconds; ++k) {
        const int64_t expected = pacer.rise_ns + k * second_ns;
        if (now_ns >= expected - pace_window_ns && now_ns <= expected + pace_window_ns) {
            return pace_close_ns;
        }
        if (expected - pace_window_ns > now_ns) {
            wait = std::min(wait, expected - pace_window_ns - now_ns);
        }
    }
    return wait;
}

// Waiting for a report: until a little after the place where the next edge is due.
int64_t report_wait_ns(const PollPacer& pacer, bool high, int64_t now_ns) {
    int64_t deadline = now_ns + pace_report_ns;
    if (pacer.have_rise && high) {
        const int64_t ended = pacer.rise_ns + pace_pulse_end_ns;
        if (ended > now_ns) deadline = ended;
    } else if (pacer.have_rise) {
        for (int k = 1; k <= later_seconds; ++k) {
            const int64_t due = pacer.rise_ns + k * second_ns + pace_window_ns;
            if (due > now_ns) {
                deadline = due;
                break;
            }
        }
    }
    return std::min(deadline - now_ns, pace_report_ns);
}

}  // namespace

PollPacer make_poll_pacer(bool reports) {
    PollPacer pacer;
    pacer.reports = reports;
    pacer.rises_trusted = reports;
    return pacer;
}

void pacer_reset(PollPacer& pacer) {
    pacer.same_reads = 0;
}

void pacer_reported(PollPacer& pacer) {
    pacer.reported = true;
}

void pacer_reports_ended(PollPacer& pacer) {
    pacer.reports = pacer.rises_trusted = pacer.falls_trusted = false;
}

bool pacer_trusts_next_report(const PollPacer& pacer, uint16_t port) {
    if (!pacer.reports || !pacer.have_port || port != pacer.port) return false;
    return pacer.line_high ? pacer.falls_trusted : pacer.rises_trusted;
}

bool pacer_plans_pulse_reads(const PollPacer& pacer) {
    if (!pacer.reports || !pacer.rises_trusted || pacer.falls_trusted) return false;
    return !pacer.have_long_high ||
           pacer.rise_ns - pacer.long_high_end_ns >= pace_long_high_memory_ns;
}

std::optional<int64_t> pacer_pulse_read_wait_ns(const PollPacer& pacer, uint16_t port,
                                                int64_t now_ns) {
    if (!pacer.have_port || port != pacer.port || !pacer.line_high || !pacer.have_rise) {
        return std::nullopt;
    }
    if (!pacer_plans_pulse_reads(pacer)) return std::nullopt;
    const int64_t since = now_ns - pacer.rise_ns;
    if (since < 0 || since >= pace_pulse_reads_end_ns) return std::nullopt;
    for (const int64_t at_ms : pace_pulse_reads_ms) {
        if (at_ms * 1'000'000 > since) return at_ms * 1'000'000 - since;
    }
    const int64_t past_last =
        since - pace_pulse_reads_ms[std::size(pace_pulse_reads_ms) - 1] * 1'000'000;
    return pace_long_pulse_ns - past_last % pace_long_pulse_ns;
}

int64_t pacer_wait_ns(const PollPacer& pacer, uint16_t port, int64_t now_ns) {
    if (!pacer.have_port || port != pacer.port || pacer.same_reads < 2) return 0;
    if (pacer.reported) return 0;
    const bool high = pacer.line_high;
    if (high ? pacer.falls_trusted : pacer.rises_trusted) {
        return report_wait_ns(pacer, high, now_ns);
    }
    // A pulse whose rise was reported but whose end will not be: its length is read to 5 ms.
    if (high && pacer.rises_trusted) return pace_fall_poll_ns;
    return poll_wait_ns(pacer, now_ns);
}

void pacer_line_changed(PollPacer& pacer, bool high, int64_t at_ns, bool first) {
    pacer.line_high = high;
    if (first) return;
    if (!high && pacer.have_rise && at_ns - pacer.rise_ns > pace_pulse_reads_end_ns) {
        pacer.have_long_high = true;
        pacer.long_high_end_ns = at_ns;
    }
    if (high) {
        pacer.have_rise = true;
        pacer.rise_ns = at_ns;
    }
    if (!pacer.reports) return;
    if (high) {
        judge(pacer.reported, pacer.rises_reported, pacer.rises_unreported, pacer.rises_trusted);
    } else {
        judge(pacer.reported, pacer.falls_reported, pacer.falls_unreported, pacer.falls_trusted);
    }
}

void pacer_read(PollPacer& pacer, uint16_t port, uint8_t value) {
    if (pacer.have_port && port == pacer.port && value == pacer.value) {
        if (pacer.same_reads < 1000) ++pacer.same_reads;
    } else {
        pacer.same_reads = 1;
    }
    pacer.have_port = true;
    pacer.port = port;
    pacer.value = value;
    pacer.reported = false;
}
