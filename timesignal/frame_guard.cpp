/*
 * Reduces each frame to a UTC minute, or -1 if unsound, and compares it with the previous call's.
 */
#include "timesignal/frame_guard.hpp"

#include "station/dcf77_rules.hpp"

namespace {

constexpr int64_t no_minute = -1;

}  // namespace

bool frame_may_set_clock(FrameGuard& g, const FrameFields& f) {
    const int64_t minute = frame_is_sound(f) ? frame_utc_minute(f) : no_minute;
    const bool follows = minute != no_minute && g.previous_sound_minute != no_minute &&
                         minute == g.previous_sound_minute + 1;
    // Stored even on refusal: after an unsound frame, minute 12 is refused and 13 passes.
    g.previous_sound_minute = minute;
    return follows;
}
