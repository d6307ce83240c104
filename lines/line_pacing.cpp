#include "lines/line_pacing.hpp"

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {
constexpr int64_t second_ns = 1'000'000'000;
// The pulse after a lost one, and pulse 0 after the minute gap, come 2 or 3 seconds on.
constexpr int later_seconds = 3;
constexpr int changes_to_judge = 3;
// Upside down: a low this long at least is a pulse (shorter, a spike), and one that ends where a
// 0 or a 1 ends is no drop-out.
constexpr int64_t pulse_shortest_ns = 60'000'000;
bool ends_a_pulse(int64_t low_ns) {
    return (low_ns >= 70'000'000 && low_ns <= 130'000'000) ||
           (low_ns >= 170'000'000 && low_ns <= pace_pulse_end_ns);
}

// The first of from, from + step, ... up to `to` that lies after now_ns; empty past `to`.
std::optional<int64_t> next_of(int64_t now_ns, int64_t from, int64_t step, int64_t to) {
    const int64_t next = now_ns < from ? from : from + ((now_ns - from) / step + 1) * step;
    if (next > to) return std::nullopt;
    return next;
}

// Whether at_ns lies where the kept place has a pulse begin, a whole number of seconds on.
bool near_place(const PollPacer& p, int64_t at_ns) {
    if (p.starts == 0) return false;
    const int64_t since = std::abs(at_ns - p.place_ns);
    const int64_t k = (since + p.period_ns / 2) / p.period_ns;
    return std::abs(since - k * p.period_ns) <= pace_fall_widest_ns;
}

// Whether the last fall may be a pulse's beginning, upside down: until the place is held, one
// after a high longer than any pulse; once held, one where a beginning is due (a spike may have
// come just before it).
bool beginning(const PollPacer& p) {
    if (p.starts >= pace_starts_held) return near_place(p, p.fall_ns);
    return p.fall_after_long_high;
}

// A beginning of a pulse at at_ns, upside down: the place kept by it, where it lies a whole
// number of seconds from the last one kept; else, unless the place is held (a stray pulse does
// not move it), the place starts anew from it.
void keep_start(PollPacer& p, int64_t at_ns) {
    if (p.starts > 0 && at_ns > p.place_ns) {
        const int64_t since = at_ns - p.place_ns;
        const int64_t k = (since + p.period_ns / 2) / p.period_ns;
        const int64_t off = since - k * p.period_ns;
        if (k >= 1 && k <= pace_fall_seconds && std::abs(off) <= pace_fall_widest_ns) {
            // Quickly at first; then more evenly, and the rate of the module's seconds on this
            // clock too.
            const bool settled = p.starts >= 2 * pace_starts_held;
            p.place_ns += k * p.period_ns + off / (settled ? 16 : 4);
            if (settled) p.period_ns += off / 512;
            p.starts = std::min(p.starts + 1, 1000);
            return;
        }
        if (p.starts >= pace_starts_held) return;
    }
    p.starts = 1;
    p.place_ns = at_ns;
    p.period_ns = second_ns;
}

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

bool pacer_plans_fall_reads(const PollPacer& pacer) {
    if (!pacer.reports || !pacer.rises_trusted || pacer.falls_trusted) return false;
    return pacer.starts >= pace_starts_held && pacer.have_long_high &&
           pacer.rise_ns - pacer.long_high_end_ns < pace_long_high_memory_ns;
}

std::optional<int64_t> pacer_fall_read_wait_ns(const PollPacer& pacer, uint16_t port,
                                               int64_t now_ns) {
    if (!pacer.have_port || port != pacer.port || !pacer.line_high) return std::nullopt;
    if (!pacer_plans_fall_reads(pacer)) return std::nullopt;
    // Just after a rise within a pulse that began where one was due (the end of the last high
    // longer than any pulse), where no 0 or 1 ends: a drop-out, which falls again soon.
    std::optional<int64_t> dropout;
    const int64_t begin = pacer.long_high_end_ns;
    if (pacer.have_rise && pacer.rise_ns >= begin && pacer.rise_ns - begin < pace_pulse_end_ns &&
        near_place(pacer, begin) && !ends_a_pulse(pacer.rise_ns - begin)) {
        dropout = next_of(now_ns, pacer.rise_ns + pace_dropout_read_ns, pace_dropout_poll_ns,
                          begin + pace_pulse_end_ns);
    }
    // Where the next beginning is due (a spike just before it, read as a drop-out, does not
    // loosen the close reads).
    std::optional<int64_t> due_read;
    for (int k = 1; k <= pace_fall_seconds && !due_read; ++k) {
        const int64_t due = pacer.place_ns + k * pacer.period_ns;
        const int64_t close_to = due + pace_fall_late_ns;
        if (now_ns < due - pace_fall_before_ns) {
            due_read = due - pace_fall_before_ns;
        } else if (const auto close =
                       next_of(now_ns, due - pace_fall_early_ns, pace_fall_close_ns, close_to)) {
            due_read = close;
        } else {
            due_read = next_of(std::max(now_ns, close_to), close_to, pace_fall_wide_ns,
                               due + pace_fall_widest_ns);
        }
    }
    if (dropout && (!due_read || *dropout < *due_read)) due_read = dropout;
    if (due_read) return *due_read - now_ns;
    return std::nullopt;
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
    // Upside down, a high between pulses: read where the next pulse begins.
    if (high && pacer.rises_trusted) {
        return pacer_fall_read_wait_ns(pacer, port, now_ns).value_or(pace_fall_poll_ns);
    }
    return poll_wait_ns(pacer, now_ns);
}

void pacer_line_changed(PollPacer& pacer, bool high, int64_t at_ns, bool first,
                        int64_t uncertainty_ns) {
    pacer.line_high = high;
    if (first) return;
    const bool after_long_high = pacer.have_rise && at_ns - pacer.rise_ns > pace_pulse_reads_end_ns;
    if (!high && after_long_high) {
        pacer.have_long_high = true;
        pacer.long_high_end_ns = at_ns;
    }
    // No beginning for longer than the place is looked for: it is lost.
    if (pacer.starts > 0 &&
        at_ns - pacer.place_ns > pace_fall_seconds * pacer.period_ns + pace_fall_widest_ns) {
        if (pacer.starts >= pace_starts_held) ++pacer.places_lost;
        pacer.starts = 0;
    }
    if (!high) {
        pacer.have_fall = true;
        pacer.fall_ns = at_ns;
        pacer.fall_uncertainty_ns = uncertainty_ns;
        pacer.fall_after_long_high = after_long_high;
    } else if (pacer.have_fall && beginning(pacer) &&
               pacer.fall_uncertainty_ns <= pace_fall_timed_ns &&
               at_ns - pacer.fall_ns >= pulse_shortest_ns &&
               at_ns - pacer.fall_ns <= pace_pulse_end_ns) {
        // Upside down, the low that ends here was a pulse, and its fall the beginning.
        keep_start(pacer, pacer.fall_ns);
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
