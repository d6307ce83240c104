#include "timesignal/reception/minute_count.hpp"

#include <cstddef>

#include "timesignal/reception/reception_tunables.hpp"

namespace {

int best_other(const MinuteCount& c, int than) {
    int best = than == 0 ? 1 : 0;
    for (int k = 0; k < 60; ++k) {
        if (k != than && c.sums[static_cast<size_t>(k)] > c.sums[static_cast<size_t>(best)]) {
            best = k;
        }
    }
    return best;
}

float sum_at(const MinuteCount& c, int slot) {
    return c.sums[static_cast<size_t>(slot)];
}

// The two best seconds in one look, each the earliest of equals: best_other(c, than) is the
// first unless `than` is the first.
struct BestTwo {
    int first = 0, second = -1;
    int other_than(int than) const { return than == first ? second : first; }
};

BestTwo best_two(const MinuteCount& c) {
    BestTwo b;
    for (int k = 1; k < 60; ++k) {
        if (sum_at(c, k) > sum_at(c, b.first)) {
            b.second = b.first;
            b.first = k;
        } else if (b.second < 0 || sum_at(c, k) > sum_at(c, b.second)) {
            b.second = k;
        }
    }
    return b;
}

}  // namespace

int minute_count_slot(const MinuteCount& c, int64_t serial) {
    return static_cast<int>(((serial - c.origin) % 60 + 60) % 60);
}

float minute_count_lead(const MinuteCount& c) {
    return sum_at(c, c.mark) - sum_at(c, best_other(c, c.mark));
}

MarkChange minute_count_read(MinuteCount& c, int64_t serial, float no_pulse, bool leap) {
    // The inserted second: from here on the minute's seconds lie one later.
    if (leap) ++c.origin;
    const int slot = minute_count_slot(c, serial);
    float& sum = c.sums[static_cast<size_t>(slot)];
    sum = sum * tune::mark_decay + no_pulse;
    const BestTwo best = best_two(c);
    if (c.state == MinuteCount::none) {
        if (sum_at(c, best.first) - sum_at(c, best.second) < tune::mark_take_lead) {
            return MarkChange::none;
        }
        c.state = MinuteCount::tentative;
        c.mark = best.first;
        return MarkChange::taken;
    }
    const float lead = sum_at(c, c.mark) - sum_at(c, best.other_than(c.mark));
    if (c.state == MinuteCount::tentative && lead >= tune::mark_confirmed_lead) {
        c.state = MinuteCount::confirmed;
    }
    // Another second leads the mark: the one just read, or (where the mark itself was read
    // with a pulse) the best of the others.
    const int other = slot == c.mark ? best.other_than(c.mark) : slot;
    const float needed =
        c.state == MinuteCount::confirmed ? tune::mark_move_lead : tune::mark_take_lead;
    // It must lead every second of the minute, not only the mark, as a mark is first taken.
    if (sum_at(c, other) - sum_at(c, best.other_than(other)) < needed) return MarkChange::none;
    c.mark = other;
    c.state = MinuteCount::tentative;
    return MarkChange::moved;
}

bool minute_count_begins(const MinuteCount& c, int64_t k) {
    return c.state != MinuteCount::none && minute_count_slot(c, k - 1) == c.mark;
}

int64_t minute_count_start(const MinuteCount& c, int64_t k) {
    const int since = (minute_count_slot(c, k - 1) - c.mark + 60) % 60;
    return k - since;
}
