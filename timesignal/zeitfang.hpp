#pragma once
// The receiver program: the procedures of its run, in the order the signal flows through them.
#include <cstdint>

#include "platform/platform.hpp"
#include "textkit/bounded_text.hpp"
#include "timesignal/decoder_state.hpp"

// The whole program: start-up, minute search, frames. Ends through program_exit.
void zeitfang_main();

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

// /FILTER: a spike is no pulse, and the gap before pulse 0 puts the count right.
void reset_reception_filter();
void reception_filter_minute_found();  // the search has seen the mark: the next pulse is 0
bool frame_read_whole();  // the frame before this pulse 0 had 59 pulses from mark to mark

// The minute mark
void wait_for_minute_mark();
int32_t ms_since_midnight(const TimeOfDay& t);
int32_t elapsed_ms();

// Frames
uint8_t read_bits(uint8_t count);
void read_frames();
void show_minute();
// The German names of the date line; a placeholder for an index that a damaged frame gives.
const BoundedText& weekday_name(uint8_t index);  // 1 = Montag
const BoundedText& month_name(int16_t index);    // 1 = Januar
