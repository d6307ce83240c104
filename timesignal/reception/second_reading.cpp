#include "timesignal/reception/second_reading.hpp"

#include <algorithm>
#include <cmath>

#include "timesignal/reception/reception_tunables.hpp"

namespace {

// A window's level as evidence: high for half of it 0, clearly high 1, clearly low -1.
float evidence_of(double high_ms) {
    const double half = tune::pulse_window_ms / 2;
    return static_cast<float>(std::clamp((high_ms - half) / tune::clear_reading_ms, -1.0, 1.0));
}

}  // namespace

SecondReading read_second(const LineHistory& h, double place_ms) {
    using namespace tune;
    SecondReading r;
    r.rise_ms = line_pulse_rise(h, place_ms - rise_window_ms, place_ms + rise_window_ms);
    const double origin = r.rise_ms >= 0 ? r.rise_ms : place_ms;
    const double a = line_high_ms(h, origin, origin + pulse_window_ms);
    const double b = line_high_ms(h, origin + pulse_window_ms, origin + 2 * pulse_window_ms);
    if (a < 0 || b < 0) return r;
    r.seen = true;
    r.high_ms = a + b;
    r.pulse = a >= pulse_window_ms / 2;
    r.bit = r.pulse && b >= pulse_window_ms / 2;
    const auto clear = [](double ms) {
        return ms <= sure_margin_ms || ms >= pulse_window_ms - sure_margin_ms;
    };
    r.sure = clear(a) && (!r.pulse || clear(b));
    // Unknown before the first poll: taken as quiet.
    const double before = line_high_ms(h, place_ms + quiet_from_ms, place_ms + quiet_to_ms);
    r.quiet = before < quiet_most_high_ms;
    if (!r.quiet) {
        // A line high before the second's place is stuck or only noise there: what its windows
        // hold is no pulse, and no sure one.
        r.pulse = r.bit = r.sure = false;
        return r;
    }
    r.pulse_evidence = evidence_of(a);
    r.bit_evidence = evidence_of(b) * std::max(r.pulse_evidence, 0.0F);
    return r;
}
