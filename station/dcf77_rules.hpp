#pragma once
// DCF77's own rules for a frame as read: which frames are sound, and the minute one names.
#include <cstdint>

#include "station/dcf77_layout.hpp"

// Start bit 0, S 1, exactly one of Z1 and Z2, even parity over minute, hour and date, every BCD
// digit a decimal digit and every field in its range, the day one that its month has.
bool frame_is_sound(const FrameFields& f);
// The minute the frame encodes, in minutes since 1970-01-01 00:00 UTC (the zone bits tell MEZ
// from MESZ); only for a sound frame.
int64_t frame_utc_minute(const FrameFields& f);
// The full year of a two-digit year: 80-99 are 19xx and 00-79 are 20xx, the years DOS accepts.
uint16_t full_year(uint16_t two_digit_year);
