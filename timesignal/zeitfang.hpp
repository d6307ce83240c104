#pragma once
// The receiver program: the procedures of its run, in the order the signal flows through them.
#include <cstdint>

#include "platform/platform.hpp"
#include "textkit/bounded_text.hpp"
#include "timesignal/decoder_state.hpp"

// The whole program: start-up, minute search, frames. Ends through program_exit.
void zeitfang_program();

// Start-up
uint16_t receiver_status_port(const BoundedText& selector);
void read_command_line();
void handle_pending_key();

// The receiver line
bool line_is_low();
bool line_is_high();
void wait_for_low();
void wait_for_high();
bool read_pulse();
// The count at column 7 of the time line, two digits, then " Uhr".
void show_seconds_count(uint8_t second);

// /FILTER: the polls feed the phase-locked receiver (reception.hpp), which says what to show.
void read_frames_locked();
// Whether /FILTER reads the line upside down (a module high between pulses), for the status.
bool filter_line_inverted();

// The time daemon's feed: the rise that a read_pulse found named as a second of UTC while the
// receiver knows which one it is.
void reset_second_feed();
void second_feed_pulse_found(bool rose);      // rose: a poll in the same wait saw the line low
void second_feed_frame_judged(bool trusted);  // show_minute's verdict on the frame it showed
void second_feed_lost();                      // the count is in doubt
void second_feed_clock_stepped(int32_t step_ms);

// The minute mark
void wait_for_minute_mark();
int32_t ms_since_midnight(const TimeOfDay& t);
int32_t elapsed_ms();

// Frames
uint8_t read_bits(uint8_t count);
void read_frames();
void show_minute();
// Its parts: the time and date lines from `frame`, and the clock from the minute shown last, at
// that second and hundredth of it (gives the milliseconds since midnight that were set).
void show_minute_text();
// /FILTER with no minute to show: the time line as before the first minute, only the count,
// and no zone and no date line.
void show_no_minute();
int32_t set_clock_to_minute_shown(uint16_t second, uint16_t hundredths);
// The German names of the date line; a placeholder for an index that a damaged frame gives.
const BoundedText& weekday_name(uint8_t index);  // 1 = Montag
const BoundedText& month_name(int16_t index);    // 1 = Januar
