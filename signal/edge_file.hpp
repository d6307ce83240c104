#pragma once
// Edge lists on file: a recorded reception to replay, or a run's own line to replay later.
// Comment lines start with '#'; then one line per edge, "SECONDS LEVEL", seconds since the
// start, level 1 = high = a pulse.
#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

#include "signal/edge_line.hpp"
#include "textkit/result.hpp"

struct EdgeList {
    bool initial_level = false;
    std::vector<Edge> edges;
};

// What a replay holds: lines of up to 4 KB, times up to 10^9 s (some 31 years), and five million
// edges (a month of reception).
constexpr size_t max_edge_line = 4096;
constexpr double max_edge_seconds = 1e9;
constexpr size_t max_edges = 5'000'000;

// Times are divided by scale (a logic analyser's timebase may be off by a few hundred ppm).
// A fault is refused naming the line ("line 12: times go backwards").
Result<EdgeList> read_edge_list(std::istream& in, double scale);
void write_edge_list(std::ostream& out, bool initial_level, const std::vector<Edge>& edges,
                     VirtualTime until, const std::string& comment);

// The same list written as the edges come, in time order: for a recording that streams to its
// file over a run of any length.
class EdgeListWriter {
  public:
    EdgeListWriter(std::ostream& out, bool initial_level, const std::string& comment);
    // Goes on with a list already on file, whose level is now `level`: no header, no start.
    struct Continuing {};
    EdgeListWriter(std::ostream& out, bool level, Continuing);
    // The level at the start, when it becomes known after the header was written (before any
    // edge): the list's first line.
    void start(bool level);
    void add(const Edge& e);
    void finish();  // after the last edge; a list without edges after the start gets its level

  private:
    void begin();
    std::ostream& out_;
    bool level_;
    bool begun_ = false;
};
