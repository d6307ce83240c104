#pragma once
// A signal line kept as a list of edges: the form in which the transmitter's output is generated,
// a reception is replayed and any run is recorded.
#include <cstdint>
#include <vector>

#include "platform/sim/signal_line.hpp"

struct Edge {
    VirtualTime at = 0;
    bool level = false;  // the level from `at` on
};

class EdgeLine : public SignalLine {
  public:
    explicit EdgeLine(bool initial_level = false) : initial_level_(initial_level) {}
    // A fixed list: a recorded reception, or a signal a test has shaped by hand.
    EdgeLine(bool initial_level, const std::vector<Edge>& edges);

    bool level_at(VirtualTime t) override;
    VirtualTime next_change_after(VirtualTime t) override;

    bool initial_level() const { return initial_level_; }
    // Every edge made so far; a generating line makes them up to where it has been asked.
    const std::vector<Edge>& edges() const { return edges_; }
    // Makes sure every edge up to t exists.
    void generate_to(VirtualTime t) { extend_to(t); }

  protected:
    // Appends the edges up to at least t (a generating line); a fixed list has them all.
    virtual void extend_to(VirtualTime /*t*/) {}
    // Appends an edge in time order; an edge to the level the line already has is dropped.
    void push_edge(VirtualTime at, bool level);

  private:
    void seek(VirtualTime t);
    bool initial_level_;
    std::vector<Edge> edges_;
    size_t cursor_ = 0;  // edges_[0 .. cursor_) lie at or before the last time asked
};
