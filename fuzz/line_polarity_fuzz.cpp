// The polarity pre-stage fed any line: a line never high for 600 ms is never read upside down,
// a turn flips the reading, turns come seconds apart, and the edges it keeps are the last ones
// in order.
//
// Input: two bytes per change of level, little end first: the milliseconds since the change
// before (0 to 32767; the top bit of the second byte is unused). The line starts low, and each
// change turns it over.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "timesignal/filter/line_polarity.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LinePolarity p;
    line_polarity_reset(p);
    double at_ms = 1000;
    bool high = false;
    check(!line_polarity_feed(p, at_ms, high));
    double high_since = -1, longest_high = 0, last_turn = -1e9;
    for (size_t i = 0; i + 1 < size; i += 2) {
        const double step = static_cast<double>(data[i] | (data[i + 1] & 0x7F) << 8);
        if (step == 0) continue;  // a poll sees one level at one time
        at_ms += step;
        if (high) longest_high = std::max(longest_high, at_ms - high_since);
        high = !high;
        if (high) high_since = at_ms;
        const bool was = p.inverted;
        const bool turned = line_polarity_feed(p, at_ms, high);
        check(turned == (p.inverted != was));
        if (turned) {
            // Four pulses whole seconds apart: the last three at least a second after another.
            check(at_ms - last_turn >= 3000);
            last_turn = at_ms;
        }
        // Upside down only after a high that filled the rest of a second.
        if (p.inverted) check(longest_high >= 600);
        check(p.edge_count >= 1 && p.edge_count <= LinePolarity::kept_edges);
        const WireEdge& newest = line_polarity_edge(p, p.edge_count - 1);
        check(newest.at_ms == at_ms && newest.high == high);
        for (int k = 1; k < p.edge_count; ++k) {
            check(line_polarity_edge(p, k - 1).at_ms < line_polarity_edge(p, k).at_ms);
        }
    }
    return 0;
}
