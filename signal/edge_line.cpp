#include "signal/edge_line.hpp"

#include <algorithm>
#include <utility>

namespace {
// Edges are dropped in batches of at least this many, so that dropping costs little per edge.
constexpr size_t forget_batch = 1024;
}  // namespace

// Going through push_edge normalises the input: on a low line, a rise and a fall both at 100 leave
// no edge.
EdgeLine::EdgeLine(bool initial_level, const std::vector<Edge>& edges)
    : initial_level_(initial_level) {
    for (const Edge& e : edges) push_edge(e.at, e.level);
}

void EdgeLine::push_edge(VirtualTime at, bool level) {
    const bool current = edges_.empty() ? initial_level_ : edges_.back().level;
    if (level == current) return;
    if (!edges_.empty() && at <= edges_.back().at) {
        // Two edges at one instant cancel out: keep the level before both.
        edges_.pop_back();
        // The cursor may already have passed the removed edge.
        if (cursor_ > edges_.size()) cursor_ = edges_.size();
        return;
    }
    edges_.push_back({at, level});
}

void EdgeLine::seek(VirtualTime t) {
    // Times asked go forwards almost always; step back when they do not.
    while (cursor_ > 0 && edges_[cursor_ - 1].at > t) --cursor_;
    for (;;) {
        // A fixed list adds nothing here, and the next test ends the loop.
        if (cursor_ == edges_.size()) extend_to(t + us_per_second);
        if (cursor_ == edges_.size() || edges_[cursor_].at > t) break;
        ++cursor_;
    }
    if (keep_ >= 0 && t >= next_forget_ && cursor_ >= 2 * forget_batch) {
        // With keep at 600 s and t at 1000 s, edges before 400 s may go, and the next attempt
        // waits until 1150 s.
        forget_before(t - keep_);
        next_forget_ = t + keep_ / 4;
    }
}

void EdgeLine::forget_older_than(VirtualTime keep, std::function<void(const Edge&)> on_forget) {
    keep_ = keep;
    on_forget_ = std::move(on_forget);
}

void EdgeLine::forget_before(VirtualTime t) {
    // Searching only behind the cursor keeps n within it, so the subtraction below cannot wrap.
    const auto end = edges_.begin() + static_cast<std::ptrdiff_t>(cursor_);
    const auto first_kept = std::lower_bound(
        edges_.begin(), end, t, [](const Edge& e, VirtualTime at) { return e.at < at; });
    const auto n = static_cast<size_t>(first_kept - edges_.begin());
    if (n < forget_batch) return;
    if (on_forget_) {
        for (auto it = edges_.begin(); it != first_kept; ++it) on_forget_(*it);
    }
    // Must precede the erase, which invalidates the iterator; queries before the first kept edge
    // now get this level.
    initial_level_ = (first_kept - 1)->level;
    edges_.erase(edges_.begin(), first_kept);
    cursor_ -= n;
}

VirtualTime EdgeLine::last_rise_at_or_before(VirtualTime t) {
    seek(t);
    // Levels alternate, so this takes two steps at most.
    for (size_t i = cursor_; i > 0; --i) {
        if (edges_[i - 1].level) return edges_[i - 1].at;
    }
    return -1;
}

bool EdgeLine::level_at(VirtualTime t) {
    // A poll loop asks again and again between the same two edges: the answer of the last seek
    // holds while t stays before the next edge and nothing is due to be forgotten.
    const bool between = cursor_ < edges_.size() && edges_[cursor_].at > t &&
                         (cursor_ == 0 || edges_[cursor_ - 1].at <= t) &&
                         (keep_ < 0 || t < next_forget_);
    if (!between) seek(t);
    return cursor_ == 0 ? initial_level_ : edges_[cursor_ - 1].level;
}

VirtualTime EdgeLine::next_change_after(VirtualTime t) {
    constexpr VirtualTime look_ahead = 120 * us_per_second;
    seek(t);
    if (cursor_ == edges_.size()) extend_to(t + look_ahead);
    if (cursor_ < edges_.size()) return edges_[cursor_].at;
    // No edge within the look-ahead: the level holds at least that long, not for good, while
    // the signal can come back.
    return may_change_later() ? t + look_ahead : never;
}
