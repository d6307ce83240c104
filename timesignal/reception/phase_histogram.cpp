#include "timesignal/reception/phase_histogram.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

// A rise's place in its second is taken several times a pulse. The remainder is a double
// exactly. The quotient's whole part, from a rounded division, is off by at most one; 1000 q is
// exact, and so is t - 1000 q (t and 1000 q lie within a factor of two of each other, or q is
// 0); one step of 1000 then brings it to the remainder, which takes the sign of t.
double second_remainder_ms(double t) {
    const double q = std::trunc(t / 1000.0);
    double r = t - 1000.0 * q;
    if (t >= 0) {
        if (r < 0) r += 1000;
        if (r >= 1000) r -= 1000;
    } else {
        if (r > 0) r -= 1000;
        if (r <= -1000) r += 1000;
    }
    return r == 0 ? std::copysign(0.0, t) : r;
}

namespace {

double phase_difference(double a, double b) {  // a - b on the circle of 1000 ms
    double d = second_remainder_ms(a - b);
    if (d > 500) d -= 1000;
    if (d < -500) d += 1000;
    return d;
}

// Where in its second t lies, in [0, 1000]: fmod(fmod(t, 1000) + 1000, 1000). The sum lies in
// (0, 2000], where the outer fmod is 1000 taken away once (exact there) or not at all.
double phase_of(double t) {
    const double y = second_remainder_ms(t) + 1000.0;
    if (y >= 2000) return 0;
    return y >= 1000 ? y - 1000 : y;
}

}  // namespace

bool phase_histogram_rise(PhaseHistogram& h, PeriodFit& fit, double at_ms) {
    // The histogram forgets by time, not by rises, so that spikes do not wash out the pulses.
    const double since = h.recent_count > 0 ? at_ms - h.last_rise_ms : 0;
    const auto decay =
        static_cast<float>(std::pow(tune::histogram_decay, std::max(since, 0.0) / 1000));
    for (float& b : h.bins) b *= decay;
    h.last_rise_ms = at_ms;
    const double phase = phase_of(at_ms);
    const int bin = static_cast<int>(phase / 10) % 100;
    h.bins[static_cast<size_t>(bin)] += 1;
    h.recent_rises[static_cast<size_t>(h.recent_count % 8)] = at_ms;
    ++h.recent_count;

    // The weight around this rise's own bin: a take or a move happens at a rise of the peak.
    float weight = 0;
    for (int d = -1; d <= 1; ++d) weight += h.bins[static_cast<size_t>((bin + d + 100) % 100)];
    if (fit.held) {
        const int64_t now = period_fit_second_at(fit, at_ms + fit.period_ms / 2);
        const double off = at_ms - period_fit_place(fit, now);
        const bool stale =
            now - period_fit_last_pulse(fit) > tune::seconds_without_pulses_before_a_move;
        // The peak must also stand well above what is left where the lock is: a few lost
        // pulses on a line full of spikes leave a peak of spikes somewhere now and then.
        const double held_phase = phase_of(period_fit_place(fit, now));
        const int held_bin = static_cast<int>(held_phase / 10) % 100;
        float held = 0;
        for (int d = -1; d <= 1; ++d)
            held += h.bins[static_cast<size_t>((held_bin + d + 100) % 100)];
        if (!(stale && weight >= tune::move_lock_weight && weight >= tune::move_lock_ratio * held &&
              std::fabs(off) > tune::lock_moved_ms)) {
            return false;
        }
    } else if (weight < tune::take_lock_weight) {
        return false;
    }
    // The lock's place: the mean phase of the recent rises that agree with this one.
    double sum = 0;
    int n = 0;
    for (int k = 0; k < std::min(h.recent_count, 8); ++k) {
        const double d = phase_difference(h.recent_rises[static_cast<size_t>(k)], at_ms);
        if (std::fabs(d) <= tune::agree_ms) {
            sum += d;
            ++n;
        }
    }
    period_fit_take(fit, at_ms + (n > 0 ? sum / n : 0));
    return true;
}
