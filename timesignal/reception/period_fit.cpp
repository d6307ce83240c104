#include "timesignal/reception/period_fit.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

void period_fit_take(PeriodFit& fit, double anchor_ms) {
    fit = PeriodFit{};
    fit.held = true;
    fit.anchor_ms = anchor_ms;
}

double period_fit_place(const PeriodFit& fit, int64_t serial) {
    return fit.anchor_ms + static_cast<double>(serial - fit.anchor_serial) * fit.period_ms;
}

int64_t period_fit_second_at(const PeriodFit& fit, double at_ms) {
    return fit.anchor_serial +
           static_cast<int64_t>(std::floor((at_ms - fit.anchor_ms) / fit.period_ms));
}

int64_t period_fit_last_pulse(const PeriodFit& fit) {
    if (fit.rise_count == 0) return fit.anchor_serial;
    const int last = (fit.rise_next + tune::fit_seconds - 1) % tune::fit_seconds;
    return fit.rises[static_cast<size_t>(last)].serial;
}

void period_fit_pulse(PeriodFit& fit, int64_t serial, double at_ms) {
    constexpr int size = tune::fit_seconds;
    static_assert(size < 64, "the rises a line goes through are told by the bits of one word");
    fit.rises[static_cast<size_t>(fit.rise_next)] = {serial, at_ms};
    fit.rise_next = (fit.rise_next + 1) % size;
    if (fit.rise_count < size) ++fit.rise_count;

    // The rises of the last fit_seconds seconds, in the order they are kept (every sum below
    // adds them in that order): each one's second from this one's, its time, where it is kept,
    // and its distance from a line (first the one before, through this second's place). Only
    // the entries below count are written, and only those are read.
    std::array<double, size> ys;
    std::array<int, size> xs;
    std::array<uint8_t, size> slots;
    std::array<double, size> offs;
    double limit = tune::rise_window_ms;
    double slope = fit.period_ms;
    double at_serial = period_fit_place(fit, serial);
    uint64_t used = 0;  // the rises no further off the line than the limit, one bit each
    int count = 0;
    for (int k = 0; k < fit.rise_count; ++k) {
        const PeriodFit::Rise& r = fit.rises[static_cast<size_t>(k)];
        if (serial - r.serial >= size) continue;
        const auto i = static_cast<size_t>(count++);
        xs[i] = static_cast<int>(r.serial - serial);
        ys[i] = r.at_ms;
        slots[i] = static_cast<uint8_t>(k);
        offs[i] = ys[i] - (at_serial + static_cast<double>(xs[i]) * slope);
        if (!(std::fabs(offs[i]) > limit)) used |= uint64_t{1} << i;
    }
    const auto n_rises = static_cast<size_t>(count);

    // A straight line through the rises used, and their distances from it; the squares of the
    // distances within the limit, added in their order.
    int n = 0;
    const auto fit_line = [&]() {
        // The seconds are whole numbers well within a double's: their sums are exact in any
        // order.
        int64_t sx = 0, sxx = 0;
        double sy = 0, sxy = 0;
        int first = 0, last = -size;
        n = 0;
        const auto add = [&](size_t i) {
            const int x = xs[i];
            sx += x;
            sy += ys[i];
            sxx += int64_t{x} * x;
            sxy += static_cast<double>(x) * ys[i];
            ++n;
            first = std::min(first, x);
            last = std::max(last, x);
        };
        // Mostly every rise is used: then no bit needs looking for.
        if (used == (uint64_t{1} << n_rises) - 1) {
            for (size_t i = 0; i < n_rises; ++i) add(i);
        } else {
            for (uint64_t rest = used; rest != 0; rest &= rest - 1) {
                add(static_cast<size_t>(std::countr_zero(rest)));
            }
        }
        const double mx = static_cast<double>(sx) / n, my = sy / n;
        const double var = static_cast<double>(sxx) / n - mx * mx;
        if (n >= 6 && last - first >= 8 && var > 0) {
            slope = std::clamp((sxy / n - mx * my) / var, tune::shortest_second_ms,
                               tune::longest_second_ms);
        }
        at_serial = my - slope * mx;
        double squares = 0;
        for (size_t i = 0; i < n_rises; ++i) {
            offs[i] = ys[i] - (at_serial + static_cast<double>(xs[i]) * slope);
            if (std::fabs(offs[i]) <= limit) squares += offs[i] * offs[i];
        }
        return squares;
    };

    // A straight line through the rises, then again without those that stand more than three
    // times the spread off the first line (a spike taken for a rise). Where the second pass
    // takes the same rises as the first, its line is the first one.
    if (used == 0) return;
    double spread = std::sqrt(fit_line() / n);
    limit = std::max(tune::fit_least_limit_ms, 3 * spread);
    const uint64_t first_used = used;
    used = 0;
    double squares = 0;
    for (size_t i = 0; i < n_rises; ++i) {
        if (!(std::fabs(offs[i]) > limit)) used |= uint64_t{1} << i;
        if (std::fabs(offs[i]) <= limit) squares += offs[i] * offs[i];
    }
    if (used == 0) return;
    if (used != first_used) squares = fit_line();
    spread = std::sqrt(squares / n);
    limit = std::max(tune::fit_least_limit_ms, 3 * spread);
    // Spikes only ever add highs: one that runs into a pulse makes its rise early, never late.
    // The line goes through the mean of the middle half of the rises (the early ones left out,
    // and as many late ones, so that a wander to either side stays centred). They are sorted
    // from the order they had at the pulse before: a rise keeps its place among the others
    // from one line to the next but for a few, so that sorting them in again is quick. The
    // sorted values are the same whatever order they start in.
    std::array<double, size> off_of;  // by where the rise is kept: only those present are read
    uint64_t present = 0;
    for (size_t i = 0; i < n_rises; ++i) {
        if (std::fabs(offs[i]) <= limit) {
            const auto k = static_cast<size_t>(slots[i]);
            off_of[k] = offs[i];
            present |= uint64_t{1} << k;
        }
    }
    const int m = std::popcount(present);
    fit.place_error_ms = m > 0 ? spread / std::sqrt(static_cast<double>(m)) : spread;
    if (m > 0) {
        std::array<double, size> sorted;  // the first placed of them
        std::array<uint8_t, size> order{};
        size_t placed = 0;
        const auto place = [&](uint8_t k) {
            const double v = off_of[static_cast<size_t>(k)];
            size_t at = placed++;
            for (; at > 0 && v < sorted[at - 1]; --at) {
                sorted[at] = sorted[at - 1];
                order[at] = order[at - 1];
            }
            sorted[at] = v;
            order[at] = k;
        };
        for (int j = 0; j < fit.order_count; ++j) {
            const uint8_t k = fit.order[static_cast<size_t>(j)];
            if ((present >> k) & 1) {
                present &= ~(uint64_t{1} << k);
                place(k);
            }
        }
        for (; present != 0; present &= present - 1) {
            place(static_cast<uint8_t>(std::countr_zero(present)));
        }
        fit.order = order;
        fit.order_count = m;
        const int from = m / 4, to = m - m / 4;
        double sum = 0;
        for (int k = from; k < to; ++k) sum += sorted[static_cast<size_t>(k)];
        at_serial += sum / (to - from);
    }
    fit.anchor_serial = serial;
    fit.anchor_ms = at_serial;
    fit.period_ms = slope;
    fit.spread_ms = spread;
}
