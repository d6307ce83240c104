#pragma once
// When the Linux realisation may sleep before a read of the receiver's line. The receiver polls
// without pause; on a PC that receives around the clock that would be a core kept busy for
// nothing. Once a port has given the same value twice in a row with nothing else between (the
// program is plainly waiting for a change), the next read waits first: until the device reports
// a change of the line, a key arrives, a signal comes, or the time given here has passed. The
// first reads after a delay or a key are never held back, so a sample 150 ms after a rise is
// taken on time.
//
// Where the device reports the change the program waits for, the wait ends at the report; its
// limit lies a little after the place of the next edge the module gives (the end of a pulse at
// most 250 ms after its rise, the next rise a whole number of seconds after the last one), so
// that a report that never comes costs one late read, not a lost pulse. Where it reports none
// (ioperm, ppdev without an interrupt, a driver that tells no modem-line changes), the line is
// polled: closely (every 0.1 ms) where the next rise can be, a whole number of seconds after the
// last one (the module gives one pulse a second and none in second 59), and every 2 ms
// elsewhere. Rises and falls are judged apart, as some devices report only one of them (a
// printer port's interrupt comes at the rise of ACK, the 8250 tells RI only as it ends): three
// of a kind in a row that came unreported and the program polls for that kind; three reported
// ones and it trusts the reports again. Rises are trusted from the start, falls once seen
// reported.
//
// A pulse whose rise was reported and whose end will not be (a printer port's interrupt) is read
// at planned times after its rise, where the reading tells what the pulse was: past the longest
// spike, twice more up to where a high is long enough for a pulse (spikes that run together, or
// a spike longer than most, would otherwise read as a 0 through the whole gap), past the end of
// a 0, closer where a late 0 and an early 1 end, past the end of a 1, and closely only beyond
// (a pulse longer than any 1 that the line can give). A line whose highs are no pulses (upside
// down, or stuck for a while) is not read so.
//
// Upside down (the wire high between pulses, low during one), the interrupt tells a pulse's end,
// and nothing tells its beginning, the wire's fall, which every sample of the time daemon marks.
// Once four beginnings in a row have come a whole number of seconds apart, the pacer keeps their
// place and rate, and the wire's highs are read at planned times only: closely (every few ms)
// across where the next beginning is due, a whole number of seconds after the last one (none in
// second 59: then a second later), once a little before and more coarsely a little after, so
// that beginnings early and late alike keep the place; and soon after an end reported where no
// 0 or 1 ends (a drop-out within the pulse falls again at once). A fall found by reads close
// together is stamped halfway between them. Where no beginning has kept the place for
// pace_fall_seconds, it is lost, and the line is polled as before until it is found anew.
#include <cstdint>
#include <optional>

struct PollPacer {
    bool reports = false;        // the device has a way to report changes
    bool rises_trusted = false;  // ... and its reports of rises are seen to come
    bool falls_trusted = false;  // ... and of falls
    bool have_port = false;
    uint16_t port = 0;
    uint8_t value = 0;
    bool line_high = false;  // the line's level after its last change
    int same_reads = 0;      // reads of `port` in a row that gave `value`, nothing else between
    bool reported = false;   // a change was reported since the last read
    int rises_unreported = 0;
    int rises_reported = 0;
    int falls_unreported = 0;
    int falls_reported = 0;
    bool have_rise = false;
    int64_t rise_ns = 0;  // when the last rise was seen
    bool have_long_high = false;
    int64_t long_high_end_ns = 0;  // the end of the last high longer than any pulse
    // The wire's last fall (timed to fall_uncertainty_ns), and whether it ended a high longer
    // than any pulse: upside down, a pulse's beginning.
    bool have_fall = false;
    int64_t fall_ns = 0;
    int64_t fall_uncertainty_ns = 0;
    bool fall_after_long_high = false;
    // Upside down: where the pulses begin, kept from the last `starts` beginnings in a row (at
    // place_ns the last one, a period_ns apart), and how often that place was lost once held.
    int starts = 0;
    int64_t place_ns = 0;
    int64_t period_ns = 1'000'000'000;
    int places_lost = 0;
};

constexpr int64_t pace_close_ns = 100'000;          // between polls where a rise may come
constexpr int64_t pace_far_ns = 2'000'000;          // between polls elsewhere
constexpr int64_t pace_window_ns = 40'000'000;      // either side of a whole second after a rise
constexpr int64_t pace_pulse_end_ns = 250'000'000;  // after a rise: the pulse has ended by then
constexpr int64_t pace_fall_poll_ns = 5'000'000;    // between polls for a fall nothing reports
constexpr int64_t pace_report_ns = 1'000'000'000;   // the longest wait for a report
// The planned reads of a pulse after its rise, in ms; then one every pace_long_pulse_ns up to
// pace_pulse_reads_end_ns after the rise, and after that as the program polls.
constexpr int64_t pace_pulse_reads_ms[] = {35, 45, 60, 115, 135, 155, 175, 225};
constexpr int64_t pace_long_pulse_ns = 5'000'000;
constexpr int64_t pace_pulse_reads_end_ns = 300'000'000;
// Nor while a high longer than that ended within this time before the rise: the line is upside
// down (high between its pulses) or was stuck, and its highs are no pulses to read so.
constexpr int64_t pace_long_high_memory_ns = 10'000'000'000;

// Upside down: the beginnings in a row that the place is held from before reads are planned
// around it. Around each place: one read pace_fall_before_ns before it, then reads
// pace_fall_close_ns apart from pace_fall_early_ns before it to pace_fall_late_ns after it, then
// pace_fall_wide_ns apart up to pace_fall_widest_ns after it (a fall found outside the close
// reads is known too coarsely for a sample, but well enough to keep the place by, either side).
// After a rise that came where no 0 or 1 ends, within pace_pulse_end_ns of the beginning (a
// drop-out within the pulse): a read pace_dropout_read_ns after it, then pace_dropout_poll_ns
// apart up to there.
constexpr int pace_starts_held = 4;
// The seconds after the last beginning kept that the next is looked for in (none in second 59,
// a few lost or spoilt by noise); after them the place is lost.
constexpr int pace_fall_seconds = 10;
constexpr int64_t pace_fall_before_ns = 30'000'000;
constexpr int64_t pace_fall_early_ns = 14'000'000;
constexpr int64_t pace_fall_late_ns = 18'000'000;
constexpr int64_t pace_fall_close_ns = 4'000'000;
constexpr int64_t pace_fall_wide_ns = 16'000'000;
constexpr int64_t pace_fall_widest_ns = 60'000'000;
constexpr int64_t pace_dropout_read_ns = 2'000'000;
constexpr int64_t pace_dropout_poll_ns = 10'000'000;
// A fall timed closer than this keeps the place, and is stamped halfway between the reads that
// found it.
constexpr int64_t pace_fall_timed_ns = 20'000'000;

// A source that reports changes (or not) and nothing seen yet.
PollPacer make_poll_pacer(bool reports);
// A delay or a key: the reads that follow are made at once.
void pacer_reset(PollPacer& pacer);
// The device reported a change of the line.
void pacer_reported(PollPacer& pacer);
// The device has stopped reporting for good (its driver answered the wait with an error).
void pacer_reports_ended(PollPacer& pacer);
// Whether the next change of the line at `port` (a fall while it is high, a rise while low) is
// one the device's reports are trusted to tell.
bool pacer_trusts_next_report(const PollPacer& pacer, uint16_t port);
// Whether the device reports rises and its reports of falls are not seen to come, and the line's
// highs are pulses: the high since the last rise is then read at planned times.
bool pacer_plans_pulse_reads(const PollPacer& pacer);
// Where the line at `port` is high from a rise and its end will not be reported: the wait from
// now_ns to the next planned read of the pulse (0: at once); empty where none is planned.
std::optional<int64_t> pacer_pulse_read_wait_ns(const PollPacer& pacer, uint16_t port,
                                                int64_t now_ns);
// Whether the line is upside down on a device that reports its rises only, and the place of its
// pulses' beginnings is held: its highs are then read at planned times (pacer_fall_read_wait_ns).
bool pacer_plans_fall_reads(const PollPacer& pacer);
// Where the line at `port` is high between such pulses: the wait from now_ns to the next planned
// read; empty where the line is polled (no place held, or no beginning found for
// pace_fall_seconds).
std::optional<int64_t> pacer_fall_read_wait_ns(const PollPacer& pacer, uint16_t port,
                                               int64_t now_ns);
// How long to wait, at most, before reading `port` at `now_ns`; 0: read at once.
int64_t pacer_wait_ns(const PollPacer& pacer, uint16_t port, int64_t now_ns);
// The line changed to `high` at at_ns, found by the read about to be told to pacer_read (a
// first read's level comes as a change that was none: first); it may have come up to
// uncertainty_ns from there.
void pacer_line_changed(PollPacer& pacer, bool high, int64_t at_ns, bool first,
                        int64_t uncertainty_ns = 0);
// The read of `port` was made and gave `value`.
void pacer_read(PollPacer& pacer, uint16_t port, uint8_t value);
