#pragma once
// The receiver program: its state for one run, and the procedures of the run in the order the
// signal flows through them.
#include <cstdint>

#include "platform/platform.hpp"
#include "textkit/bounded_text.hpp"
#include "timesignal/decoder_state.hpp"
#include "timesignal/filter/filter_receiver.hpp"
#include "timesignal/frame_guard.hpp"
#include "timesignal/plain/plain_receiver.hpp"

// Everything one run keeps. zeitfang_program starts it afresh, so that a process can run the
// program twice and get the same result; its owner may look at it during and after the run.
struct Zeitfang {
    DecoderState decoder;
    FrameFields frame;  // the frame read last (the plain receiver) or decided (/FILTER)
    ReceiverCounts counts;
    FrameGuard guard;
    DecodedTime decoded;  // the minute shown last
    PlainReceiver plain;
    FilterReceiver filter;
};

// The whole program: start-up, minute search, frames. Ends through program_exit.
void zeitfang_program(Zeitfang& z);

// Start-up
uint16_t receiver_status_port(const BoundedText& selector);
void read_command_line(DecoderState& d);
void handle_pending_key();

// The receiver line
bool line_is_low(const DecoderState& d);
bool line_is_high(const DecoderState& d);
void wait_for_low(const DecoderState& d);
void wait_for_high(const DecoderState& d);
bool read_pulse(Zeitfang& z);
// wait_for_high, telling the time daemon's feed of the rise: true when a poll of this wait saw
// the line low first, so that the wait saw the pulse rise.
bool wait_for_rise(Zeitfang& z);
// The count at column 7 of the time line, two digits, then " Uhr".
void show_seconds_count(const DecoderState& d, uint8_t second);

// /FILTER: the polls feed the phase-locked receiver (reception.hpp), which says what to show.
void read_frames_locked(Zeitfang& z);
// The receiver's counts and /FILTER's figures to the platform (receiver_figures), whenever one
// may have changed.
void report_receiver_figures(const Zeitfang& z);

// The time daemon's feed: the rise that a read_pulse found named as a second of UTC while the
// receiver knows which one it is.
void second_feed_pulse_found(SecondLock& lock, bool rose);  // rose: a poll in the same wait saw
                                                            // the line low
// show_minute's verdict on the frame f it showed.
void second_feed_frame_judged(SecondLock& lock, const FrameFields& f, bool trusted);
void second_feed_lost(SecondLock& lock);  // the count is in doubt
void second_feed_clock_stepped(SecondLock& lock, int32_t step_ms);

// The minute mark
void wait_for_minute_mark(Zeitfang& z);
// Where the interval from the rise before puts a rise: a second on, where the minute's gap puts
// pulse 0, or longer than a second but not there (pulses lost, the signal away, a spike in the
// gap); unknown when either rise was not seen.
enum class RiseAfter : uint8_t { unknown, a_second, the_gap, longer };
RiseAfter rise_after(int32_t interval_ms);
// After the count was found out of step: the time and date lines cleared, the search shown,
// until a pulse rises more than a second after the one before, as in the search at the start;
// that pulse is read next as pulse 0, and the frame it begins is not shown.
void find_minute_mark_again(Zeitfang& z);
int32_t ms_since_midnight(const TimeOfDay& t);
// From `since` to the clock's time now.
int32_t elapsed_ms(const TimeOfDay& since);

// Frames
uint8_t read_bits(Zeitfang& z, uint8_t count);
void read_frames(Zeitfang& z);
void show_minute(Zeitfang& z);
// Its parts: the time and date lines from z.frame (gives the minute as they show it, for
// minute_shown once the receiver has judged whether it may set the clock), and the clock from
// the minute shown last, at that second and hundredth of it (gives the milliseconds since
// midnight that were set).
MinuteShown show_minute_text(Zeitfang& z);
// /FILTER with no minute to show: the time line as before the first minute, only the count,
// and no zone and no date line.
void show_no_minute(const DecoderState& d);
int32_t set_clock_to_minute_shown(const DecodedTime& shown, uint16_t second, uint16_t hundredths);
// The German names of the date line; a placeholder for an index that a damaged frame gives.
const BoundedText& weekday_name(uint8_t index);  // 1 = Montag
const BoundedText& month_name(int16_t index);    // 1 = Januar
