#include "lines/line_pacing.hpp"

#include <algorithm>

#include "pc/parallel_port_facts.hpp"

namespace {
constexpr int64_t second_ns = 1'000'000'000;
// The pulse after a lost one, and pulse 0 after the minute gap, come 2 or 3 seconds on.
constexpr int later_seconds = 3;
constexpr int rises_to_judge = 3;
}  // namespace

PollPacer make_poll_pacer(bool reports) {
    PollPacer pacer;
    pacer.reports = reports;
    pacer.trusted = reports;
    return pacer;
}

void pacer_reset(PollPacer& pacer) {
    pacer.same_reads = 0;
}

void pacer_reported(PollPacer& pacer) {
    pacer.reported = true;
}

int64_t pacer_wait_ns(const PollPacer& pacer, uint16_t port, int64_t now_ns) {
    if (!pacer.have_port || port != pacer.port || pacer.same_reads < 2) return 0;
    if (pacer.reported) return 0;
    if (pacer.trusted) return pace_reported_ns;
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

bool pacer_read(PollPacer& pacer, uint16_t port, uint8_t value, int64_t now_ns) {
    const bool same_port = pacer.have_port && port == pacer.port;
    const bool rose = same_port && !(pacer.value & lpt_status_ack) && (value & lpt_status_ack);
    if (same_port && value == pacer.value) {
        if (pacer.same_reads < 1000) ++pacer.same_reads;
    } else {
        pacer.same_reads = 1;
    }
    if (rose) {
        pacer.have_rise = true;
        pacer.rise_ns = now_ns;
        if (pacer.reports) {
            if (pacer.reported) {
                pacer.rises_unreported = 0;
                if (++pacer.rises_reported >= rises_to_judge) pacer.trusted = true;
            } else {
                pacer.rises_reported = 0;
                if (++pacer.rises_unreported >= rises_to_judge) pacer.trusted = false;
            }
        }
    }
    pacer.have_port = true;
    pacer.port = port;
    pacer.value = value;
    pacer.reported = false;
    return rose;
}
