#pragma once

// The minute frame the DCF77 transmitter sends, one bit a second for seconds 0..58.

#include <array>
#include <cstdint>

struct Dcf77Frame {
    std::array<uint8_t, 59> bits;  // 0 or 1, second 0 first
};

// The frame sent during the UTC minute that starts at minute_utc (a multiple of 60 seconds). It
// announces the German legal time of the minute that follows, which begins at its missing
// second 59. leap_second_announced is the A2 bit as the caller's schedule has it.
Dcf77Frame dcf77_frame_for(int64_t minute_utc, bool leap_second_announced);
