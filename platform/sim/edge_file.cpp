/*
 * Converts between a text of timed level changes and a list of edges in whole microseconds. The
 * reader checks each line and stops at the first bad one with its number; the writer drops edges
 * that change nothing and always begins with a line for time 0, which the reader takes back as the
 * initial level.
 */
#include "platform/sim/edge_file.hpp"

#include <cmath>
#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>

// On failure out may already hold the edges of the lines before the bad one, so it is of use only
// when true is returned.
bool read_edge_list(std::istream& in, double scale, EdgeList& out, std::string& error) {
    out = {};
    std::string line;
    size_t number = 0;
    bool first = true;
    VirtualTime last = 0;
    while (std::getline(in, line)) {
        // Comments and blank lines count too, so that the number in an error matches the one in an
        // editor.
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        double seconds = 0;
        std::string level;
        std::string rest;
        if (!(words >> seconds >> level) || (words >> rest) || !std::isfinite(seconds)) {
            error = "line " + std::to_string(number) + ": not two numbers, SECONDS LEVEL";
            return false;
        }
        if (level != "0" && level != "1") {
            error = "line " + std::to_string(number) + ": the level is neither 0 nor 1";
            return false;
        }
        // With scale 2 a line at 3.0 seconds becomes an edge at 1,500,000 microseconds.
        const auto at = static_cast<VirtualTime>(std::llround(seconds / scale * 1e6));
        // Equal times pass; just a step back or a negative time is refused.
        if (seconds < 0 || (!first && at < last)) {
            error = "line " + std::to_string(number) + ": times go backwards";
            return false;
        }
        if (first && at == 0) {
            out.initial_level = level == "1";  // the level the capture starts with
        } else {
            out.edges.push_back({at, level == "1"});
        }
        first = false;
        last = at;
    }
    // A lone line for time 0 is enough to succeed, with an empty edge list.
    if (first) {
        error = "no edges";
        return false;
    }
    return true;
}

void write_edge_list(std::ostream& out, bool initial_level, const std::vector<Edge>& edges,
                     VirtualTime until, const std::string& comment) {
    out << "# " << comment << '\n'
        << "# Columns: seconds since the start of the run, level after the edge (1 = high).\n";
    bool level = initial_level;
    // Edges at or before 0 are folded into the starting level, the last in the list winning.
    for (const Edge& e : edges) {
        if (e.at <= 0) level = e.level;
    }
    char line[40];
    std::snprintf(line, sizeof line, "0.000000 %d\n", level ? 1 : 0);
    out << line;
    for (const Edge& e : edges) {
        if (e.at <= 0 || e.at > until || e.level == level) continue;
        // Whole-number arithmetic keeps the microseconds exact: 2,000,050 is written as 2.000050.
        std::snprintf(line, sizeof line, "%lld.%06lld %d\n",
                      static_cast<long long>(e.at / 1'000'000),
                      static_cast<long long>(e.at % 1'000'000), e.level ? 1 : 0);
        out << line;
        level = e.level;
    }
}
