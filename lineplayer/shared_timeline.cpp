/*
 * Writes a list of edges into a memory file as a header and packed words, and reads it back in
 * another process that maps the same descriptor. Creating comes first, then mapping, which checks
 * the sizes that the reader relies on. The mapping is shared and writable, so that processes can
 * agree on one start time.
 */
#include "lineplayer/shared_timeline.hpp"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

size_t size_for(int64_t edges) {
    return sizeof(SharedTimelineHeader) + static_cast<size_t>(edges) * sizeof(int64_t);
}

int64_t* words(SharedTimelineHeader* t) {
    return reinterpret_cast<int64_t*>(t + 1);
}

}  // namespace

int shared_timeline_create(const EdgeList& edges) {
    const int fd = memfd_create("line-player-timeline", 0);  // inherited across exec
    if (fd < 0) return -1;
    const auto count = static_cast<int64_t>(edges.edges.size());
    const size_t size = size_for(count);
    void* at = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(size)) == 0) {
        at = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    }
    if (at == MAP_FAILED) {
        close(fd);
        return -1;
    }
    auto* t = new (at) SharedTimelineHeader{};
    t->initial_level = edges.initial_level ? 1 : 0;
    t->edges = count;
    for (int64_t i = 0; i < count; ++i) {
        const Edge& e = edges.edges[static_cast<size_t>(i)];
        // Time and level share one word: a rise at 1500 us is stored as 3001, and reading gives
        // 3001 / 2 = 1500 with the low bit set.
        words(t)[i] = e.at * 2 + (e.level ? 1 : 0);
    }
    munmap(at, size);
    return fd;
}

SharedTimelineHeader* shared_timeline_map(int fd) {
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < static_cast<off_t>(size_for(0))) {
        return nullptr;
    }
    void* at =
        mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) return nullptr;
    auto* t = static_cast<SharedTimelineHeader*>(at);
    // The reader walks as many words as the header claims, so a count larger than the file holds
    // is refused here.
    if (t->edges < 0 || size_for(t->edges) > static_cast<size_t>(st.st_size)) {
        munmap(at, static_cast<size_t>(st.st_size));
        return nullptr;
    }
    return t;
}

EdgeList shared_timeline_edges(const SharedTimelineHeader& timeline) {
    EdgeList list;
    list.initial_level = timeline.initial_level != 0;
    list.edges.reserve(static_cast<size_t>(timeline.edges));
    const int64_t* w = words(const_cast<SharedTimelineHeader*>(&timeline));
    for (int64_t i = 0; i < timeline.edges; ++i) list.edges.push_back({w[i] / 2, (w[i] & 1) != 0});
    return list;
}

// Zero means not yet set. When the exchange fails it loads the stored start into `expected`, so a
// late caller gets the winner's time.
int64_t shared_timeline_start(SharedTimelineHeader& timeline, int64_t now_ns, bool& first) {
    int64_t expected = 0;
    first = timeline.start_ns.compare_exchange_strong(expected, now_ns);
    return first ? now_ns : expected;
}
