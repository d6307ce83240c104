#pragma once
// /FILTER's receiver: fed the line's level with the PC's time at every poll that sees it change,
// it locks onto the phase of the second, reads each second's bit from the line's level across
// the second's windows, finds the minute mark and says what to show and when. It calls no
// platform operation, so each piece below can be fed by hand.
#include <array>
#include <cstdint>

#include "timesignal/decoder_state.hpp"

// ---- The line as it was: the last edges, to look back across a second's windows.

struct LineEdge {
    double at_ms = 0;
    bool high = false;  // the level from at_ms on
};

struct LineHistory {
    static constexpr int size = 512;  // a minute of pulses and a few hundred spikes
    std::array<LineEdge, size> edges{};
    int count = 0;  // edges kept, up to size
    int next = 0;   // where the next edge goes
    bool started = false;
    double first_ms = 0;  // the first poll: nothing is known of the line before it
};

void line_history_add(LineHistory& h, double at_ms, bool high);
// Milliseconds of high level within [from_ms, to_ms); -1 when part of it is no longer (or not
// yet) known.
double line_high_ms(const LineHistory& h, double from_ms, double to_ms);
// The first rise within [from_ms, to_ms] that is followed by a high of at least 40 ms in the
// 60 ms after it (a pulse's, not a spike's); -1 when there is none.
double line_pulse_rise(const LineHistory& h, double from_ms, double to_ms);

// ---- One second read from the line.

struct SecondReading {
    bool seen = false;       // the whole second lies after the first poll
    bool pulse = false;      // high over most of the first 100 ms
    bool bit = false;        // high over most of 100-200 ms: a 1
    bool sure = false;       // both decisions clear of their thresholds by a margin
    double rise_ms = -1;     // the rise of its pulse, where one is found near the place
    uint8_t confidence = 0;  // 0 (a coin toss) to 100 (level clear across both windows)
};

// Reads the second that the lock places at place_ms. The windows start at the pulse's own rise
// when it lies within 40 ms of the place, else at the place.
SecondReading read_second(const LineHistory& h, double place_ms);

// ---- The phase lock: where in the PC's time each second begins.

struct PhaseLock {
    bool held = false;
    int64_t anchor_serial = 0;  // seconds are numbered from where the lock was first taken
    double anchor_ms = 0;       // where the second anchor_serial begins
    double period_ms = 1000;    // a second as the PC's clock counts it (drift included)
    // A decaying histogram of rise phases in 10 ms bins: where pulses begin, by majority.
    std::array<float, 100> bins{};
    std::array<double, 8> recent_rises{};  // all rises lately, spikes included
    int recent_count = 0;
    double last_rise_ms = 0;
    // Rises of pulses the readings found, for the fit of phase and period.
    struct Rise {
        int64_t serial;
        double at_ms;
    };
    static constexpr int fit_size = 32;
    std::array<Rise, fit_size> rises{};
    int rise_count = 0;
    int rise_next = 0;
};

void phase_lock_reset(PhaseLock& lock);
// Every rise of the line. Gives true when the lock was taken (or taken anew) with this rise.
bool phase_lock_rise(PhaseLock& lock, double at_ms);
// The rise of the pulse of a second, found by its reading: the lock follows these.
void phase_lock_pulse(PhaseLock& lock, int64_t serial, double at_ms);
double phase_lock_place(const PhaseLock& lock, int64_t serial);
// The second whose place is the last at or before at_ms.
int64_t phase_lock_second_at(const PhaseLock& lock, double at_ms);

// ---- What a minute's frame should hold.

// German legal time: summer time from the last Sunday of March to the last Sunday of October,
// 01:00 UTC each.
bool german_summer_time(int64_t utc_minute);
// The bits of the frame that describes utc_minute, where they follow from the time alone: the
// start bit, Z1, Z2, S, minute, hour, date and the three parities. -1 where they do not (the
// information bits, the call bit and both announcements).
std::array<int8_t, 59> expected_frame_bits(int64_t utc_minute);
// The groups of FrameFields from 59 bits.
FrameFields frame_from_bits(const std::array<bool, 59>& bits);

// A frame as read at its minute mark, with how sure each bit is.
struct FrameReading {
    std::array<bool, 59> bits{};
    std::array<bool, 59> seen{};  // the second lay after the first poll
    std::array<bool, 59> sure{};  // seen, with a pulse, both decisions clear
};

// The show rule.
// With no time known: the start bit and S sure where seen; in each group of pulses 21-58 under
// a parity bit at most one bit in doubt, which the parity then decides; the frame sound (start
// bit, S, parities, every field in range), its weekday that of its date, and its zone the one
// German legal time has then (read from Z1 and Z2 when both are sure). Gives the UTC minute,
// or -1.
int64_t frame_alone_minute(const FrameReading& f);
// With a minute predicted: of the 41 bits that follow from the time, at most one read surely
// against it, and at most max_doubtful in doubt or against it. Any two minutes differ in at
// least two of these bits (each field has its parity, the zone two bits), so a frame of another
// minute agrees only where its differences all fall on bits in doubt.
constexpr int max_contradicting = 1;
constexpr int max_doubtful = 8;
bool frame_agrees(const FrameReading& f, int64_t predicted_utc_minute);

// ---- The receiver.

struct ReceptionAnswer {
    bool minute_found = false;  // the first minute mark: the count can be shown from now on
    bool show_count = false;
    uint8_t count = 0;           // the second within the minute, 0-59 (60 in a leap second)
    bool rise_accepted = false;  // this poll saw the rise of the pulse of second rise_second
    uint8_t rise_second = 0;
    bool minute_begins = false;   // the first poll of a new minute: its pulse 0 or its place
    bool show = false;            // with minute_begins: the minute is shown, frame_shown
    bool minute_due = false;      // the place of this minute's pulse 0 has surely passed
    FrameFields frame_shown;      // what to show: the minute as read, doubtful bits predicted
    FrameFields frame_read;       // the frame as read, every bit as its reading gave it
    bool leap_announced = false;  // A2 in the frames lately
    double ms_since_minute = 0;   // from where the lock puts this minute's pulse 0 to this poll
};

struct Reception {
    LineHistory line;
    PhaseLock lock;
    static constexpr int kept_seconds = 128;
    std::array<SecondReading, kept_seconds> seconds{};  // by serial, modulo kept_seconds
    int64_t read_up_to = 0;                             // seconds below this have been read
    int64_t announced_up_to = 0;                        // seconds below this have been announced
    bool reading_started = false;
    // The minute: where the current one began, and how sure the marks are.
    enum MarkState { none, tentative, confirmed } mark = none;
    int64_t minute_start = 0;  // serial of the current minute's pulse 0
    int64_t next_start = 0;    // serial of the next one (60 or 61 seconds on)
    bool mark_missed = false;  // this minute's mark had a pulse
    int mark_misses = 0;       // minutes in a row whose mark had a pulse
    bool leap_announced = false;
    // The last minute shown: the time that the minutes after it are predicted from.
    bool time_known = false;
    int64_t reference_serial = 0;
    int64_t reference_utc_minute = 0;
    int64_t contradicting_utc_minute = -1;  // a sure frame against the prediction, last minute
};

void reception_reset(Reception& r);
// One poll whose level differs from the poll before (and the first poll): its time in PC
// milliseconds, counting on through midnight and clock settings, and the level.
ReceptionAnswer reception_feed(Reception& r, double at_ms, bool high);
