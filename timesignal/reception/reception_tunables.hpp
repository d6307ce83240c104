#pragma once
// /FILTER's tunables, all in one place: the shape of the signal, the phase lock, the minute mark
// and the evidence that decides the time. Evidence is counted in "clear readings": a window
// read clearly one way gives 1, a coin toss 0, clearly the other way -1.
#include <cstdint>

#include "station/dcf77.hpp"

namespace tune {

// ---- The pulses.
// A pulse lasts 100 or 200 ms; a spike on a real receiver a few to 30 ms.
constexpr double pulse_window_ms = dcf77::zero_pulse_ms;
// A rise is a pulse's when the line is high for at least this long in the span after it; a
// shorter high is a spike. The time daemon hears of a rise once its pulse has lasted as long.
constexpr double spike_longest_ms = 40;
constexpr double pulse_test_span_ms = 60;
// How far a pulse's rise may lie from where the lock places its second: the rises of a real
// module wander by some 25 ms.
constexpr double rise_window_ms = 40;
// A rise more than sample_early_ms before its second's place or sample_late_ms after it gives
// the time daemon no sample: the clock reads up to a tick behind, the place on a line full of
// spikes wanders by a few ms, and a spike that runs into the pulse makes its rise early (at 10
// ms early, 960 spikes a minute let samples through 21 ms off; at 6, none in any sweep).
constexpr double sample_early_ms = 6;
constexpr double sample_late_ms = 10;
// The early side narrows to this less the rises' spread where that leaves less: at 960 spikes a
// minute the spread comes to 12 ms at times, and the place lies 10 ms early with it.
constexpr double sample_early_spread_ms = 15;
// Nor while the lock's own uncertainty of the place exceeds this (a real module's rises that
// wander, many of them lost), nor where the line was high for this long in the stretch before
// the second's place (quiet_from_ms to quiet_to_ms) that is low between pulses: a burst of
// spikes, which draws the lock's place early with it.
constexpr double sample_place_error_ms = 2.0;
constexpr double sample_burst_high_ms = 250;
// A second is read once both its windows and a margin for a late rise have passed.
constexpr double read_after_ms = 2 * pulse_window_ms + rise_window_ms + 20;
// A window high for half its length is a coin toss; this far from half it is a clear reading.
constexpr double clear_reading_ms = 25;
// "Sure" for the quality rows: within this much of all high or all low.
constexpr double sure_margin_ms = 30;
// The line before a second's place, from the end of the longest pulse (with jitter) to just
// before the rise: high over more than half of it, the line is stuck or only noise there, and
// the second gives no evidence at all.
constexpr double quiet_from_ms = -650;
constexpr double quiet_to_ms = -50;
constexpr double quiet_most_high_ms = 300;

// What a 1 read in a second with a spike counts for, in a minute of more than quiet_spikes.
constexpr float one_beside_a_spike = 0.5F;

// ---- The phase lock.
// The lock is taken when two rises a few seconds apart fall within agree_ms of each other's
// phase, and moved when a stronger peak stands lock_moved_ms away while no pulse has kept the
// old one.
constexpr double agree_ms = 30;
constexpr float take_lock_weight = 1.6F;
constexpr float move_lock_weight = 2.5F;
constexpr float move_lock_ratio = 2.0F;  // the new peak against what is left at the lock
constexpr double lock_moved_ms = 50;
constexpr int seconds_without_pulses_before_a_move = 5;
// A line that has given no pulse for this many seconds is stuck or dead: the lock is told as
// searching (the minute mark and a lost pulse or two are never this long).
constexpr int dead_line_seconds = 10;
constexpr float histogram_decay = 0.85F;  // a second
// The PC's clock counts in hundredths: a reading lies up to this much behind the time.
constexpr double clock_tick_ms = 10;
// A minute is shown (and the clock set) this long after the place of its pulse 0, or three
// times the rises' spread when that is more: a spike just before pulse 0 can begin the minute,
// and on a line full of spikes the place itself may lie a few ms early.
constexpr double show_after_ms = 40;
// Polled without pause at least this close around where the next pulse rises (three times the
// rises' spread and 3 ms when more, up to rise_window_ms); a poll a millisecond elsewhere.
constexpr double close_poll_least_ms = 5;
// The longest 1-pulse with jitter has fallen this long after its place; after it, the line is
// polled every gap_poll_ms only, which a spike of 3 ms can slip through.
constexpr double pulse_ends_by_ms = 300;
constexpr int gap_poll_ms = 4;
// A PC's crystal within 1500 ppm.
constexpr double shortest_second_ms = 998.5;
constexpr double longest_second_ms = 1001.5;
// The fit of phase and period: the rises of the last 48 seconds (with 32 a module whose rises
// wander by 10 ms was seldom known closely enough to set the clock from; with 64 the lock
// follows less well where many pulses are lost); a rise more than three times the spread off
// the first line (but never closer than fit_least_limit_ms) is a spike's.
constexpr int fit_seconds = 48;
constexpr double fit_least_limit_ms = 15;

// ---- The minute mark: each second's "no pulse" evidence, added up per second of the minute.
constexpr float mark_decay = 0.95F;  // a minute
// Taken where one second of the minute leads every other by a clear reading (the first gap
// seen, before a whole minute has been); confirmed once it leads by two (a whole minute seen);
// moved, once confirmed, only where another leads it by three.
constexpr float mark_take_lead = 1.0F;
constexpr float mark_confirmed_lead = 2.0F;
constexpr float mark_move_lead = 3.0F;
// Nothing is shown where the second before a minute's pulse 0 holds a pulse this clearly and
// another second of the minute clearly none.
constexpr float mark_pulse_doubt = 0.5F;

// ---- The time's evidence.
// A minute: a frame of half an hour ago counts a half. With 0.9 a line whose pulses wander by
// 90 ms seldom came to a lead, and a run of frames of another time overturned an hour of
// reception. Kept this long, the 1s that spikes make of 0s on a line full of them add up to
// another date unless they count less (one_beside_a_spike).
constexpr float evidence_decay = 0.98F;
constexpr int frames_kept = 128;  // minutes of frames for the date
// A field is decided when its best candidate leads the next by this much. One clean frame
// gives every field a lead of 4 (two minutes differ in at least two bits, each worth 2), one
// with a lost pulse in a field 2.
constexpr float decision_margin = 3.0F;
// A first time (none shown the minute before) needs a lead this large, unless its frame is
// clean (below): frames whose bits are often read wrong with full clarity (pulse lengths off by
// more than 75 ms) add up to a lead of 3 for some other date or hour now and then.
constexpr float first_margin = 8.0F;
// A time shown at most this many minutes ago, carried on, is shown again once this minute's
// frame agrees with it (tune::live_agreement); samples and settings wait for a second minute.
constexpr int resume_within = 10;
// This minute's frame must itself agree with the time decided by this much (net clear
// readings of the 41 bits that follow from the time): no flywheel on a dead line.
constexpr float live_agreement = 8.0F;
// A time shown the minute before (or within resume_within), carried on, needs this much: its
// minutes are counted on by the mark, and it holds the evidence of all the frames kept.
constexpr float carried_agreement = 6.0F;
// A first time (none shown the minute before) from one frame alone needs that frame clean:
// every bit it saw read at least this clearly and the right way, and at most quiet_spikes
// spikes in its minute. Otherwise the frame before must agree with it as well.
constexpr float clean_reading = 0.75F;
// ...and the PC's own clock within this much of it: a frame a minute off (every parity kept)
// differs by a minute.
constexpr int64_t pc_clock_agrees_ms = 30'000;
// Nearly clean: at most this many bits less clear (a lost pulse, clearly no pulse at all, says
// nothing against the time and is not counted), none read against its minute by more than
// against_reading; with the frame before agreeing, the margin alone then suffices too.
constexpr int nearly_clean_doubts = 2;
constexpr float against_reading = 0.25F;
constexpr int quiet_spikes = 60;  // one a second: three in one window are then rare
// The clock is set only where this frame and the one before contradict their minutes by at
// most this much (clear readings against them, summed).
constexpr float settable_contradiction = 1.0F;
// Nor while the lock's own uncertainty of the second's place (the spread of the rises it goes
// through, spikes taken for rises left out, over the square root of their number) exceeds this:
// a wide spread over many rises still places the second well, a narrow one over few does not.
// At 2 ms the noise grid sets one 20 ms off (960 spikes a minute); at 1.5 ms no sweep does.
constexpr double settable_place_error_ms = 1.5;
// A2 is taken as announced where its evidence over the last frames comes to this share of what
// clear frames would give, so that A2 read at random on a noisy line announces nothing.
constexpr float leap_announced = 0.8F;

}  // namespace tune
