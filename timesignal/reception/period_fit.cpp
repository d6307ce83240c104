#include "timesignal/reception/period_fit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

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
    fit.rises[static_cast<size_t>(fit.rise_next)] = {serial, at_ms};
    fit.rise_next = (fit.rise_next + 1) % size;
    if (fit.rise_count < size) ++fit.rise_count;

    // The rises of the last fit_seconds seconds, in the order they are kept (every sum below
    // adds them in that order): each one's second from this one's, and its time.
    std::array<double, size> xs{}, ys{};
    std::array<int64_t, size> serials{};
    int count = 0;
    for (int k = 0; k < fit.rise_count; ++k) {
        const PeriodFit::Rise& r = fit.rises[static_cast<size_t>(k)];
        if (serial - r.serial >= size) continue;
        const auto i = static_cast<size_t>(count++);
        xs[i] = static_cast<double>(r.serial - serial);
        ys[i] = r.at_ms;
        serials[i] = r.serial;
    }
    // Each rise's distance from a line.
    std::array<double, size> offs{};
    const auto off_line = [&](double at_serial, double slope) {
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            offs[i] = ys[i] - (at_serial + xs[i] * slope);
        }
    };

    // A straight line through the rises, then again without those that stand more than three
    // times the spread off the first line (a spike taken for a rise).
    double limit = tune::rise_window_ms;
    double slope = fit.period_ms;
    double at_serial = period_fit_place(fit, serial);
    double spread = fit.spread_ms;
    off_line(at_serial, slope);
    for (int pass = 0; pass < 2; ++pass) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        int64_t first = serial, last = serial - size;
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            if (std::fabs(offs[i]) > limit) continue;
            const double x = xs[i];
            sx += x;
            sy += ys[i];
            sxx += x * x;
            sxy += x * ys[i];
            ++n;
            first = std::min(first, serials[i]);
            last = std::max(last, serials[i]);
        }
        if (n == 0) return;
        const double mx = sx / n, my = sy / n;
        const double var = sxx / n - mx * mx;
        if (n >= 6 && last - first >= 8 && var > 0) {
            slope = std::clamp((sxy / n - mx * my) / var, tune::shortest_second_ms,
                               tune::longest_second_ms);
        }
        at_serial = my - slope * mx;
        off_line(at_serial, slope);
        double squares = 0;
        for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
            if (std::fabs(offs[i]) <= limit) squares += offs[i] * offs[i];
        }
        spread = std::sqrt(squares / n);
        limit = std::max(tune::fit_least_limit_ms, 3 * spread);
    }
    // Spikes only ever add highs: one that runs into a pulse makes its rise early, never late.
    // The line goes through the mean of the middle half of the rises (the early ones left out,
    // and as many late ones, so that a wander to either side stays centred).
    int m = 0;
    for (size_t i = 0; i < static_cast<size_t>(count); ++i) {
        if (std::fabs(offs[i]) <= limit) offs[static_cast<size_t>(m++)] = offs[i];
    }
    fit.place_error_ms = m > 0 ? spread / std::sqrt(static_cast<double>(m)) : spread;
    if (m > 0) {
        std::sort(offs.begin(), offs.begin() + m);
        const int from = m / 4, to = m - m / 4;
        double sum = 0;
        for (int k = from; k < to; ++k) sum += offs[static_cast<size_t>(k)];
        at_serial += sum / (to - from);
    }
    fit.anchor_serial = serial;
    fit.anchor_ms = at_serial;
    fit.period_ms = slope;
    fit.spread_ms = spread;
}
