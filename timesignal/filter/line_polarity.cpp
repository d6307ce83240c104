#include "timesignal/filter/line_polarity.hpp"

#include <cmath>

namespace {

// A pulse lasts 100 or 200 ms; with the module's jitter and its edges' slowness, 40-300 ms.
constexpr double pulse_shortest_ms = 40, pulse_longest_ms = 300;
// What follows a pulse before the next: the rest of its second, or of two or three seconds
// when pulses are lost or the minute gap lies between.
constexpr double rest_shortest_ms = 600, rest_longest_ms = 2950;
// Pulses in a row that must name the other level before the reading turns.
constexpr int pulses_to_turn = 4;
// Successive pulses begin whole seconds apart, give or take the edges' jitter.
constexpr double spacing_slack_ms = 60;

bool in_step(double from_ms, double to_ms) {
    const double seconds = (to_ms - from_ms) / 1000;
    const double whole = std::round(seconds);
    return whole >= 1 && whole <= 3 && std::fabs(seconds - whole) * 1000 <= spacing_slack_ms;
}

}  // namespace

void line_polarity_reset(LinePolarity& p) {
    p = LinePolarity{};
}

namespace {

void keep(LinePolarity& p, double at_ms, bool wire_high) {
    p.edges[static_cast<size_t>(p.edge_next)] = {at_ms, wire_high};
    p.edge_next = (p.edge_next + 1) % LinePolarity::kept_edges;
    if (p.edge_count < LinePolarity::kept_edges) ++p.edge_count;
}

}  // namespace

bool line_polarity_feed(LinePolarity& p, double at_ms, bool wire_high) {
    if (!p.started) {
        p.started = true;
        p.level = wire_high;
        p.since_ms = at_ms;
        keep(p, at_ms, wire_high);
        return false;
    }
    if (wire_high == p.level) return false;
    // The stretch of p.level that ends here, and the one before it.
    const double length_ms = at_ms - p.since_ms;
    bool turned = false;
    if (p.before_whole && p.before_ms >= pulse_shortest_ms && p.before_ms <= pulse_longest_ms &&
        length_ms >= rest_shortest_ms && length_ms <= rest_longest_ms) {
        const bool pulse_is_low = !p.before_level;
        if (pulse_is_low == p.inverted) {
            p.against = 0;
        } else {
            p.against =
                p.against > 0 && in_step(p.last_pulse_ms, p.before_from_ms) ? p.against + 1 : 1;
            p.last_pulse_ms = p.before_from_ms;
            if (p.against >= pulses_to_turn) {
                p.inverted = !p.inverted;
                p.against = 0;
                turned = true;
            }
        }
    }
    p.before_whole = p.level_whole;
    p.before_level = p.level;
    p.before_from_ms = p.since_ms;
    p.before_ms = length_ms;
    p.level_whole = true;
    p.level = wire_high;
    p.since_ms = at_ms;
    keep(p, at_ms, wire_high);
    return turned;
}
