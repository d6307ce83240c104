#pragma once
// DCF77, the station: what its signal is, for the transmitter that makes it and the receivers
// that read it. The frame's layout is in dcf77_layout.hpp, its rules in dcf77_rules.hpp, the
// frame a minute sends in dcf77_frame.hpp.
//
// One pulse at the start of every second, its length the second's bit; none in second 59: the
// gap before pulse 0 is the minute mark. Each minute sends the frame of the minute that follows,
// in German legal time: MEZ (UTC+1) or MESZ (UTC+2), summer time from the last Sunday of March
// to the last Sunday of October, 01:00 UTC each; A1 is set in the hour before a change. A leap
// second, announced by A2 through the hour before, gives the last minute of that UTC hour a
// pulse in second 59 (a 0) and the gap in second 60.
#include <cstdint>

namespace dcf77 {

// The pulses a minute carries: seconds 0 to 58.
constexpr int frame_pulses = 59;
// The classes of seconds: a pulse of 100 ms is a 0, of 200 ms a 1.
constexpr int zero_pulse_ms = 100;
constexpr int one_pulse_ms = 200;
// From one rise to the next: a second, and two across the minute mark.
constexpr int second_ms = 1000;
constexpr int mark_gap_ms = 2000;

// The zones, as minutes ahead of UTC.
constexpr int winter_offset_minutes = 60;   // MEZ
constexpr int summer_offset_minutes = 120;  // MESZ
constexpr int utc_offset_minutes(bool summer_time) {
    return summer_time ? summer_offset_minutes : winter_offset_minutes;
}

}  // namespace dcf77

// German legal time's rule as the station keeps it: whether utc_minute (minutes since
// 1970-01-01 00:00 UTC) lies in summer time.
bool german_summer_time(int64_t utc_minute);

// Whether a leap second can end utc_minute: it is the last minute of a UTC month (before
// 01:00 MEZ or 02:00 MESZ on the first of a month). Only there does the station insert one.
bool leap_second_can_end(int64_t utc_minute);
// Whether a leap second can end the UTC hour that holds utc_minute: the one hour in which A2
// truly announces one. A2 read in any other hour announces nothing to a time daemon.
bool leap_second_can_end_hour(int64_t utc_minute);
