#pragma once
// The module's signal measured as the run goes, from the line itself (pulses high): every high
// stretch with its length and where its rise falls against the true second, handed on in time
// order. It reads the edges while the line still holds them (a generated line keeps its last
// minute), so that its memory does not grow with the run's length.
#include <cstdint>
#include <functional>

#include "signal/edge_line.hpp"

struct HighStretch {
    VirtualTime rise = 0;
    VirtualTime fall = 0;
};

class LineCensus {
  public:
    // Hands on every high stretch that ends at or before `to`; `to` goes forwards.
    void walk_to(EdgeLine& line, VirtualTime to, const std::function<void(const HighStretch&)>& f);
    VirtualTime walked_to() const { return walked_to_; }

  private:
    VirtualTime walked_to_ = -1;
    VirtualTime rise_ = -1;  // the rise of the high now in progress; -1 when low or not seen
};
