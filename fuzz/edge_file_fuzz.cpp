// Any bytes as an edge file for --replay: the reader must refuse with a line named, or give a
// list that a run can hold; an accepted list written out again reads back as the same line.
//
// Input: the first byte chooses the timebase scale (0.5 to 2); the rest is the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "signal/edge_file.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const double scale = 0.5 + 1.5 * data[0] / 255.0;
    std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    const Result<EdgeList> read = read_edge_list(in, scale);
    if (!read) {
        const std::string& error = read.refusal();
        check(!error.empty());
        check(error == "no edges" || error.rfind("line ", 0) == 0);
        return 0;
    }
    const EdgeList& list = *read;
    check(list.edges.size() <= max_edges);
    VirtualTime last = 0;
    for (const Edge& e : list.edges) {
        check(e.at >= last && e.at <= static_cast<VirtualTime>(max_edge_seconds * 1e6 * 2) + 1);
        last = e.at;
    }
    // Written and read again: the same level at every edge and between them.
    std::stringstream file;
    write_edge_list(file, list.initial_level, list.edges, last, "fuzz");
    const Result<EdgeList> read_back = read_edge_list(file, 1);
    check(read_back.ok());
    const EdgeList& back = *read_back;
    EdgeLine original(list.initial_level, list.edges);
    EdgeLine replayed(back.initial_level, back.edges);
    for (const Edge& e : list.edges) {
        check(original.level_at(e.at) == replayed.level_at(e.at));
        if (e.at > 0) check(original.level_at(e.at - 1) == replayed.level_at(e.at - 1));
    }
    return 0;
}
