#pragma once
// Which way up the module's line is. Most modules drive their output high during a pulse; some
// (an inverting transistor stage, a level shifter) drive it low, and are high between pulses.
// Seen from the line alone: a stretch of pulse length (40-300 ms) followed by a stretch of the
// other level that fills the rest of the second or more (600-2950 ms, a lost pulse or the
// minute gap included) names the pulse's level. The reading turns once four such pulses in a
// row, each one to three whole seconds after the one before, name the other level. A normal
// line never stays high for 600 ms, so no amount of spikes, jitter or lost pulses on it can
// turn the reading; nor can a line stuck at one level, which has no stretches at all. It calls
// no platform operation.
#include <array>
#include <cstddef>
#include <cstdint>

// A change of the wire's level, kept so that the seconds before a turn can be read again.
struct WireEdge {
    double at_ms = 0;
    bool high = false;  // the wire's level from at_ms on
};

struct LinePolarity {
    bool inverted = false;     // pulses are low: the line is read the other way round
    bool started = false;      // a first level was seen
    bool level = false;        // the line's level now, as it is on the wire
    double since_ms = 0;       // when it took that level
    bool level_whole = false;  // it took it at an edge, not at the first poll
    // The stretch before the present one, when it is known whole.
    bool before_whole = false;
    bool before_level = false;
    double before_from_ms = 0;
    double before_ms = 0;
    int against = 0;           // pulses in a row that named the other level
    double last_pulse_ms = 0;  // where the last of them began
    // The last edges, the present one among them: enough for the seconds that a turn takes to
    // notice, spikes included.
    static constexpr int kept_edges = 64;
    std::array<WireEdge, kept_edges> edges{};
    int edge_count = 0;  // kept, up to kept_edges
    int edge_next = 0;   // where the next goes
};

void line_polarity_reset(LinePolarity& p);
// Every poll whose level differs from the one before (and the first), with its time in
// milliseconds and the level as read from the wire. Gives true when the reading turns with
// this poll: what was made of the line before it was read the wrong way up.
bool line_polarity_feed(LinePolarity& p, double at_ms, bool wire_high);
// The edges kept, oldest first (k from 0 to edge_count - 1; the last is the newest).
inline const WireEdge& line_polarity_edge(const LinePolarity& p, int k) {
    const int first = p.edge_count < LinePolarity::kept_edges ? 0 : p.edge_next;
    return p.edges[static_cast<std::size_t>((first + k) % LinePolarity::kept_edges)];
}
// The level as the receiver takes it: high during a pulse.
inline bool line_polarity_pulse_level(const LinePolarity& p, bool wire_high) {
    return wire_high != p.inverted;
}
