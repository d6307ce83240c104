#pragma once
// Whether a frame may set the clock. Every frame is shown as read; the clock is set only from a
// frame that keeps DCF77's own rules (station/dcf77_rules.hpp) and follows the frame before it
// by exactly one minute, so that one damaged frame, or a count put out of step by a lost pulse,
// never sets it.
#include <cstdint>

#include "station/dcf77_layout.hpp"
#include "station/dcf77_rules.hpp"

// The minute of the frame judged last when it was sound; -1 when it was not (or none was).
struct FrameGuard {
    int64_t previous_sound_minute = -1;
};

// Judges f against the frame judged before it and remembers f for the next call.
bool frame_may_set_clock(FrameGuard& g, const FrameFields& f);
