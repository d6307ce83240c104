#pragma once
// /FILTER's receiver: fed the line's level with the PC's time at every poll that sees it change,
// it locks onto the phase of the second, reads each second's evidence from the line's level
// across the second's windows, finds the minute mark and decides the time from the evidence of
// many minutes, and says what to show and when. It calls no platform operation.
//
// Its pieces, each with its own header: line_history (the edges), second_reading (one second's
// evidence), phase_histogram and period_fit (the phase lock), minute_count (the mark),
// time_evidence (the time decided), with their tunables in reception_tunables.hpp.
#include <array>
#include <cstdint>

#include "station/dcf77_layout.hpp"
#include "timesignal/reception/line_history.hpp"
#include "timesignal/reception/minute_count.hpp"
#include "timesignal/reception/period_fit.hpp"
#include "timesignal/reception/phase_histogram.hpp"
#include "timesignal/reception/second_reading.hpp"
#include "timesignal/reception/time_evidence.hpp"

struct ReceptionAnswer {
    bool minute_found = false;  // the first minute mark: the count can be shown from now on
    bool show_count = false;
    uint8_t count = 0;              // the second within the minute, 0-59 (59 twice at a leap)
    bool minute_begins = false;     // the first poll of a new minute: its pulse 0 or its place
    bool show = false;              // with minute_begins: the minute is shown, frame_shown
    bool may_set = false;           // with show: the clock may be set from it
    bool time_lost = false;         // the count starts over: no minute is shown now
    bool minute_due = false;        // the place of this minute's pulse 0 has surely passed
    FrameFields frame_shown;        // what to show: the minute decided
    double ms_since_minute = 0;     // from where the lock puts this minute's pulse 0 to this poll
    bool sample = false;            // a sample for the time daemon: the pulse of the last rise
    int64_t sample_utc_minute = 0;  // has outlasted any spike; it began this second of UTC
    uint8_t sample_second = 0;
    uint8_t sample_leap = 0;  // a leap second announced
    // For the receiver's own counts: pulses read in seconds not read before (a lock taken anew
    // reads the line again, and those are not counted twice), a high too short for a pulse that
    // fell while the lock was held, and the lock taken or moved.
    uint8_t pulses_read = 0;
    bool spike = false;
    bool lock_taken = false;
    // Once the lock is held: call reception_poll by wake_at_ms even if the line stays as it is;
    // between close_from_ms and close_to_ms poll without pause (a pulse may rise), until
    // fine_to_ms and while the line is high a poll a millisecond (a pulse may fall), elsewhere
    // one every tune::gap_poll_ms (only spikes come there).
    bool timed = false;
    double wake_at_ms = 0;
    double close_from_ms = 0, close_to_ms = 0;
    double fine_to_ms = 0;
};

// What the receiver knows of the signal, for a screen to draw.
enum class SecondClass : uint8_t {
    unread,   // not read (yet)
    sure,     // a pulse, both windows clear
    doubt,    // a pulse, a window in doubt
    missing,  // no pulse where one belongs
    spike,    // a spike within the second
};
enum class LockState : uint8_t { searching, phase, minute, time };
struct ReceptionQuality {
    std::array<SecondClass, 60> last_seconds{};  // the last 60 seconds read, oldest first
    float phase_spread_ms = 0;                   // of the pulses' rises about the lock
    float mean_zero_ms = 0, mean_one_ms = 0;     // pulse lengths lately
    float spikes_a_minute = 0;                   // in the last whole minute
    LockState lock = LockState::searching;
    float margin = 0;  // the decision's lead, of the weaker field (time of day or date)
};

// The receiver's state: what the pieces know, and how far the seconds have been read and
// announced. Its owner starts it with reception_reset and passes it to every call.
struct Reception {
    static constexpr int kept_seconds = 128;
    LineHistory line;
    PhaseHistogram histogram;
    PeriodFit fit;
    std::array<SecondReading, kept_seconds> seconds{};  // by serial, modulo kept_seconds
    std::array<uint8_t, kept_seconds> spikes{};         // spikes that rose within each second
    int64_t read_up_to = 0;                             // seconds below this have been read
    int64_t announced_up_to = 0;                        // seconds below this have been announced
    MinuteCount count;
    bool mark_found = false;  // said once
    bool minute_running = false;
    int64_t minute_start = 0;  // serial of the running minute's pulse 0
    bool numbered = false;     // minutes are numbered from first_start
    int64_t first_start = 0;
    bool leap_minute = false;  // the running minute ends with a leap second
    int spikes_in_minute = 0;
    TimeEvidence evidence;
    bool shown_now = false;      // the running minute is shown, as shown_utc
    bool confirmed_now = false;  // and two minutes' evidence confirms it: samples may go out
    int64_t shown_utc = 0;
    // What the PC's clock read (as UTC, ms since 1970) at a time of the polls, where told.
    bool pc_clock_known = false;
    double pc_clock_at_ms = 0;
    int64_t pc_clock_utc_ms = 0;
    // The last rise, for spikes and for the time daemon's sample.
    double rose_ms = 0;
    bool sample_pending = false;
    uint8_t sample_second = 0;
    int64_t sample_serial = 0;
    int64_t sampled_serial = INT64_MIN;  // the second the last sample named
    ReceptionQuality quality;
    int64_t classes_from = 0;             // serial of quality.last_seconds[0]
    double pulses_counted_to_ms = -1e18;  // the place of the last second whose pulse was counted
};

void reception_reset(Reception& r);
// One poll whose level differs from the poll before (and the first poll): its time in PC
// milliseconds, counting on through midnight and clock settings, and the level.
ReceptionAnswer reception_feed(Reception& r, double at_ms, bool high);
// A poll that saw the level unchanged, at wake_at_ms or later.
ReceptionAnswer reception_poll(Reception& r, double at_ms);
const ReceptionQuality& reception_quality(const Reception& r);
// What the PC's own clock reads, as UTC in ms since 1970, at the poll time at_ms: a first minute
// from one clean frame is shown only where the clock agrees with it.
void reception_pc_clock(Reception& r, double at_ms, int64_t utc_ms);
