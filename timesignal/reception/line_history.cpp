#include "timesignal/reception/line_history.hpp"

#include <algorithm>
#include <cstddef>

#include "timesignal/reception/reception_tunables.hpp"

namespace {

const LineEdge& edge_at(const LineHistory& h, int k) {  // k = 0: the oldest kept
    static_assert((LineHistory::size & (LineHistory::size - 1)) == 0, "wrapped by a mask");
    const int first = h.count < LineHistory::size ? 0 : h.next;
    return h.edges[static_cast<size_t>(first + k) & (LineHistory::size - 1)];
}

// The index of the last kept edge at or before t, or -1.
int edge_before(const LineHistory& h, double t) {
    int low = 0, high = h.count - 1, found = -1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (edge_at(h, mid).at_ms <= t) {
            found = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return found;
}

}  // namespace

void line_history_add(LineHistory& h, double at_ms, bool high) {
    if (!h.started) {
        h.started = true;
        h.first_ms = at_ms;
    }
    h.edges[static_cast<size_t>(h.next)] = {at_ms, high};
    h.next = (h.next + 1) % LineHistory::size;
    if (h.count < LineHistory::size) ++h.count;
}

bool line_high_now(const LineHistory& h) {
    return h.count > 0 && edge_at(h, h.count - 1).high;
}

double line_high_ms(const LineHistory& h, double from_ms, double to_ms) {
    if (!h.started || from_ms < h.first_ms || h.count == 0) return -1;
    int k = edge_before(h, from_ms);
    if (k < 0) return -1;  // before the oldest edge kept
    double high = 0;
    for (; k < h.count; ++k) {
        const LineEdge& e = edge_at(h, k);
        const double end = k + 1 < h.count ? edge_at(h, k + 1).at_ms : to_ms;
        const double a = std::max(e.at_ms, from_ms), b = std::min(end, to_ms);
        if (e.high && b > a) high += b - a;
        if (end >= to_ms) break;
    }
    return high;
}

double line_pulse_rise(const LineHistory& h, double from_ms, double to_ms) {
    // A rise that stays high for a spike's longest is the pulse's own; failing that, the first
    // whose span is mostly high (a pulse with a drop-out early in it).
    double mostly_high = -1;
    int k = edge_before(h, from_ms);
    for (k = std::max(k, 0); k < h.count; ++k) {
        const LineEdge& e = edge_at(h, k);
        if (e.at_ms > to_ms) break;
        const bool rise = e.high && k > 0 && !edge_at(h, k - 1).high;
        if (!rise || e.at_ms < from_ms) continue;
        const double ends =
            k + 1 < h.count ? edge_at(h, k + 1).at_ms : e.at_ms + tune::spike_longest_ms;
        if (ends - e.at_ms >= tune::spike_longest_ms) return e.at_ms;
        if (mostly_high < 0 && line_high_ms(h, e.at_ms, e.at_ms + tune::pulse_test_span_ms) >=
                                   tune::spike_longest_ms) {
            mostly_high = e.at_ms;
        }
    }
    return mostly_high;
}
