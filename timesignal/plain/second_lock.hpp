#pragma once
// Whether the receiver knows which second a rising edge began, for the time daemon's samples.
// It knows from a frame that the frame guard trusts, whose pulse 0 followed the minute's gap,
// and keeps knowing while every rise comes when the seconds say it must: about 1000 ms after the
// one before, 2000 ms across the gap of second 59. A rise too early (a spike) is passed over; a
// rise too late (a pulse lost), a rise not seen as such (the pulse was in progress already), a
// frame refused, or a minute not read whole, ends it until the next trusted frame.
#include <cstdint>
#include <optional>

struct NamedSecond {
    int64_t utc_minute = 0;  // minutes since 1970-01-01 00:00 UTC
    uint8_t second = 0;      // 0 to 59; 59 has a pulse only in a minute with a leap second
    uint8_t leap = 0;        // 1 while the frames announce a leap second at the hour's end
};

struct SecondLock {
    bool locked = false;
    NamedSecond last{};         // the second the last rise in step began
    bool have_rise = false;     // a rise has been seen since the lock was reset
    int32_t last_rise_ms = 0;   // when (the PC's time of day), the last rise in step or not
    int32_t gap_before_ms = 0;  // the interval that ended at the last rise; 0 when unknown
    int32_t in_step_ms = 0;     // when the last rise in step came
};

// A rise seen by the poll that found the line high after a low, at `now_ms` (milliseconds of
// the PC's time of day). Gives the second it began while the lock holds.
std::optional<NamedSecond> second_lock_rise(SecondLock& lock, int32_t now_ms);
// A pulse whose rise nobody saw: where it began is unknown.
void second_lock_unseen(SecondLock& lock);
// The frame of the minute whose pulse 0 rose last was judged. `utc_minute` is the minute it
// names when the frame guard trusts it, empty when it refused it; `leap` is its A2 bit.
void second_lock_frame(SecondLock& lock, std::optional<int64_t> utc_minute, bool leap);
// Something else put the count in doubt (a minute not read whole, a re-synchronisation).
void second_lock_lost(SecondLock& lock);
// The PC's clock was set by step_ms: the times kept move with it.
void second_lock_clock_stepped(SecondLock& lock, int32_t step_ms);
