#pragma once
// A signal line kept as a list of edges: the form in which the transmitter's output is generated,
// a reception is replayed and any run is recorded.
#include <cstdint>
#include <functional>
#include <vector>

#include "signal/signal_line.hpp"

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

    // The level before the first edge kept.
    bool initial_level() const { return initial_level_; }
    // Every edge made and kept so far; a generating line makes them up to where it has been asked.
    const std::vector<Edge>& edges() const { return edges_; }
    // Makes sure every edge up to t exists.
    void generate_to(VirtualTime t) { extend_to(t); }

    // From now on edges that lie more than `keep` behind the latest time asked are handed to
    // on_forget, in order, and dropped: a line generated over a year then holds a few minutes.
    // Without this call every edge is kept (a replayed file, a test's line).
    void forget_older_than(VirtualTime keep, std::function<void(const Edge&)> on_forget = {});
    // The last rise at or before t; -1 when none is kept.
    VirtualTime last_rise_at_or_before(VirtualTime t);

  protected:
    bool forgetting() const { return keep_ >= 0; }
    // Appends the edges up to at least t (a generating line); a fixed list has them all.
    virtual void extend_to(VirtualTime /*t*/) {}
    // Whether edges may still come after the last one made: a generating line's signal goes on
    // (a pause of any length ends), a fixed list and a line stuck for good have them all.
    virtual bool may_change_later() const { return false; }
    // Appends an edge in time order; an edge to the level the line already has is dropped.
    void push_edge(VirtualTime at, bool level);

  private:
    void seek(VirtualTime t);
    void forget_before(VirtualTime t);
    bool initial_level_;
    std::vector<Edge> edges_;
    size_t cursor_ = 0;      // edges_[0 .. cursor_) lie at or before the last time asked
    VirtualTime keep_ = -1;  // -1: keep every edge
    VirtualTime next_forget_ = 0;
    std::function<void(const Edge&)> on_forget_;
};
