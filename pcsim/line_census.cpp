#include "pcsim/line_census.hpp"

#include <algorithm>

void LineCensus::walk_to(EdgeLine& line, VirtualTime to,
                         const std::function<void(const HighStretch&)>& f) {
    if (to <= walked_to_) return;
    line.generate_to(to);
    const std::vector<Edge>& edges = line.edges();
    auto it = std::upper_bound(edges.begin(), edges.end(), walked_to_,
                               [](VirtualTime t, const Edge& e) { return t < e.at; });
    for (; it != edges.end() && it->at <= to; ++it) {
        if (it->level) {
            // A line high from the start has no rise that was seen: that stretch is not counted.
            rise_ = it->at;
        } else if (rise_ >= 0) {
            f({rise_, it->at});
            rise_ = -1;
        }
    }
    walked_to_ = to;
}
