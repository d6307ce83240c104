#pragma once
// The minute frame the DCF77 transmitter sends, one bit a second for seconds 0..58: the groups
// where the layout puts them, the time from German legal time as the tz database has it (apart
// from the receivers' own rule in dcf77.hpp, so that each side checks the other).
#include <array>
#include <cstdint>

#include "station/dcf77.hpp"

struct Dcf77Frame {
    std::array<uint8_t, dcf77::frame_pulses> bits;  // 0 or 1, second 0 first
};

// The frame sent during the UTC minute that starts at minute_utc (a multiple of 60 seconds). It
// announces the German legal time of the minute that follows, which begins at its missing
// second 59. leap_second_announced is the A2 bit as the caller's schedule has it.
Dcf77Frame dcf77_frame_for(int64_t minute_utc, bool leap_second_announced);
