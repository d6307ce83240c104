#pragma once
// When the Linux realisation may sleep before a read of the receiver's line. The receiver polls
// without pause; on a PC that receives around the clock that would be a core kept busy for
// nothing. Once a port has given the same value twice in a row with nothing else between (the
// program is plainly waiting for a change), the next read waits first: until the device reports
// a change of the line, a key arrives, or the time given here has passed. The first reads after
// a delay or a key are never held back, so a sample 150 ms after a rise is taken on time.
//
// Where the device reports changes, the wait ends at the report; the limit only keeps the
// program's own clock-driven work going. Where it reports none (ioperm, ppdev without an
// interrupt, a driver that tells no modem-line changes), the line is polled: closely (every
// 0.1 ms) where the next rise can be, a whole number of seconds after the last one (the module
// gives one pulse a second and none in second 59), and every 2 ms elsewhere. A device that says
// it reports changes but lets three rises in a row pass unreported is polled from then on, and
// trusted again after three reported ones.
#include <cstdint>

struct PollPacer {
    bool reports = false;  // the device has a way to report changes
    bool trusted = false;  // ... and its reports are seen to come
    bool have_port = false;
    uint16_t port = 0;
    uint8_t value = 0;
    int same_reads = 0;     // reads of `port` in a row that gave `value`, nothing else between
    bool reported = false;  // a change was reported since the last read
    int rises_unreported = 0;
    int rises_reported = 0;
    bool have_rise = false;
    int64_t rise_ns = 0;  // when the last rise was seen
};

constexpr int64_t pace_close_ns = 100'000;       // between polls where a rise may come
constexpr int64_t pace_far_ns = 2'000'000;       // between polls elsewhere
constexpr int64_t pace_window_ns = 40'000'000;   // either side of a whole second after a rise
constexpr int64_t pace_reported_ns = 5'000'000;  // the longest wait for a report

// A source that reports changes (or not) and nothing seen yet.
PollPacer make_poll_pacer(bool reports);
// A delay or a key: the reads that follow are made at once.
void pacer_reset(PollPacer& pacer);
// The device reported a change of the line.
void pacer_reported(PollPacer& pacer);
// How long to wait, at most, before reading `port` at `now_ns`; 0: read at once.
int64_t pacer_wait_ns(const PollPacer& pacer, uint16_t port, int64_t now_ns);
// The read was made and gave `value`; gives true when bit 6 rose with it.
bool pacer_read(PollPacer& pacer, uint16_t port, uint8_t value, int64_t now_ns);
