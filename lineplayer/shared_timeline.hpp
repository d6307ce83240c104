#pragma once
// What the line player shares with every process of the command it runs, through one memory
// file (memfd) whose descriptor they inherit: the edge list, read and scaled by the player
// before anything starts, and the instant the line's time begins. That instant is set by the
// first process that opens the device, so the command's own start (a wrapper shell, the loader,
// the program's setup) costs the recording nothing, and no path that a change of directory
// could break is handed on.
#include <atomic>
#include <cstdint>
#include <optional>

#include "signal/edge_file.hpp"

struct SharedTimelineHeader {
    std::atomic<int64_t> start_ns;      // CLOCK_MONOTONIC; 0 until the device is first opened
    std::atomic<int64_t> device_opens;  // opens of the device through a stand-in, all processes
    int64_t initial_level;
    int64_t edges;  // followed by that many words: microseconds * 2 + level
};
static_assert(std::atomic<int64_t>::is_always_lock_free, "shared between processes");

// The player's side: a memory file holding `edges`, its descriptor inheritable; -1 on failure.
int shared_timeline_create(const EdgeList& edges);
// Maps the memory file; empty when `fd` holds no timeline.
SharedTimelineHeader* shared_timeline_map(int fd);
// The edge list it holds.
EdgeList shared_timeline_edges(const SharedTimelineHeader& timeline);
// Sets the start to `now_ns` if no process has set it yet; gives the start and whether it was
// this call that set it.
int64_t shared_timeline_start(SharedTimelineHeader& timeline, int64_t now_ns, bool& first);
