#pragma once
// Whether a frame may set the clock. Every frame is shown as read; the clock is set only from a
// frame that keeps DCF77's own rules and follows the frame before it by exactly one minute, so
// that one damaged frame, or a count put out of step by a lost pulse, never sets it.
#include <cstdint>

#include "timesignal/decoder_state.hpp"

// Start bit 0, S 1, exactly one of Z1 and Z2, even parity over minute, hour and date, every BCD
// digit a decimal digit and every field in its range, the day one that its month has.
bool frame_is_sound(const FrameFields& f);
// The minute the frame encodes, in minutes since 1970-01-01 00:00 UTC (the zone bits tell MEZ
// from MESZ); only for a sound frame.
int64_t frame_utc_minute(const FrameFields& f);
// The full year of a two-digit year: 80-99 are 19xx and 00-79 are 20xx, the years DOS accepts.
uint16_t full_year(uint16_t two_digit_year);

// The minute of the frame judged last when it was sound; -1 when it was not (or none was).
struct FrameGuard {
    int64_t previous_sound_minute = -1;
};

// Judges f against the frame judged before it and remembers f for the next call.
bool frame_may_set_clock(FrameGuard& g, const FrameFields& f);
