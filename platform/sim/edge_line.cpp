#include "platform/sim/edge_line.hpp"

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
        if (cursor_ > edges_.size()) cursor_ = edges_.size();
        return;
    }
    edges_.push_back({at, level});
}

void EdgeLine::seek(VirtualTime t) {
    // Times asked go forwards almost always; step back when they do not.
    while (cursor_ > 0 && edges_[cursor_ - 1].at > t) --cursor_;
    for (;;) {
        if (cursor_ == edges_.size()) extend_to(t + us_per_second);
        if (cursor_ == edges_.size() || edges_[cursor_].at > t) return;
        ++cursor_;
    }
}

bool EdgeLine::level_at(VirtualTime t) {
    seek(t);
    return cursor_ == 0 ? initial_level_ : edges_[cursor_ - 1].level;
}

VirtualTime EdgeLine::next_change_after(VirtualTime t) {
    seek(t);
    if (cursor_ == edges_.size()) extend_to(t + 2 * 60 * us_per_second);
    return cursor_ < edges_.size() ? edges_[cursor_].at : never;
}
