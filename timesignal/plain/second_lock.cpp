#include "timesignal/plain/second_lock.hpp"

#include "station/dcf77.hpp"

namespace {

// A rise lies within a few milliseconds of the second on a receiver module; the PC's clock is
// read in hundredths, so an interval is known to 10 ms either way. A spike that rises up to 25 ms
// before a pulse and merges with it cannot be told from the pulse's own rise: its sample is early
// by that much, never more (a time daemon's median filter drops such an outlier).
constexpr int32_t in_step_ms = 15;
constexpr int32_t ms_per_hour = 3'600'000;

// The difference of two times of day a few seconds apart, across midnight and across the hour
// that summer time skips or repeats.
int32_t interval(int32_t from_ms, int32_t to_ms) {
    int32_t d = (to_ms - from_ms) % ms_per_hour;
    if (d < -ms_per_hour / 2) d += ms_per_hour;
    if (d > ms_per_hour / 2) d -= ms_per_hour;
    return d;
}

bool near(int32_t d, int32_t expected) {
    return d >= expected - in_step_ms && d <= expected + in_step_ms;
}

// The second after `s`, and how long after s it begins. Second 59 has a pulse only in the last
// minute of a UTC hour whose leap second is announced, and the gap follows it instead.
NamedSecond next_second(const NamedSecond& s, int32_t& after_ms) {
    NamedSecond n = s;
    const bool leap_minute = s.leap != 0 && (s.utc_minute % 60 + 60) % 60 == 59;
    if (s.second < 58 || (s.second == 58 && leap_minute)) {
        n.second = static_cast<uint8_t>(s.second + 1);
        after_ms = dcf77::second_ms;
    } else {
        n.second = 0;
        ++n.utc_minute;
        if (leap_minute) n.leap = 0;  // the announcement ends with the leap second
        after_ms = dcf77::mark_gap_ms;
    }
    return n;
}

}  // namespace

std::optional<NamedSecond> second_lock_rise(SecondLock& lock, int32_t now_ms) {
    lock.gap_before_ms = lock.have_rise ? interval(lock.last_rise_ms, now_ms) : 0;
    lock.have_rise = true;
    lock.last_rise_ms = now_ms;
    if (!lock.locked) return std::nullopt;
    int32_t after_ms = 0;
    const NamedSecond next = next_second(lock.last, after_ms);
    const int32_t d = interval(lock.in_step_ms, now_ms);
    if (d < after_ms - in_step_ms) return std::nullopt;  // a spike, or a rise of the same pulse
    if (!near(d, after_ms)) {
        lock.locked = false;
        return std::nullopt;
    }
    lock.last = next;
    lock.in_step_ms = now_ms;
    return next;
}

void second_lock_unseen(SecondLock& lock) {
    lock.locked = false;
    lock.have_rise = false;
    lock.gap_before_ms = 0;
}

void second_lock_frame(SecondLock& lock, std::optional<int64_t> utc_minute, bool leap) {
    if (!utc_minute) {
        lock.locked = false;
        return;
    }
    // A2 stands in the frames of the hour before the leap second, the last of them naming the
    // first minute after it: by the start of that minute the leap second is past. In an hour
    // that no leap second can end, A2 (a doctored or misread frame) announces nothing.
    const uint8_t announced =
        leap && (*utc_minute % 60 + 60) % 60 != 0 && leap_second_can_end_hour(*utc_minute) ? 1 : 0;
    if (lock.locked) {
        // The frame must name the second that the lock has named already; otherwise the count
        // of pulses that brought the frame to this rise is not the count of seconds.
        const bool agrees = lock.last.second == 0 && lock.last.utc_minute == *utc_minute &&
                            lock.in_step_ms == lock.last_rise_ms;
        lock.locked = agrees;
        lock.last.leap = announced;
        return;
    }
    // Gained only at a pulse 0 whose rise came after the gap of second 59.
    if (lock.have_rise && near(lock.gap_before_ms, dcf77::mark_gap_ms)) {
        lock.locked = true;
        lock.last = {*utc_minute, 0, announced};
        lock.in_step_ms = lock.last_rise_ms;
    }
}

void second_lock_lost(SecondLock& lock) {
    lock.locked = false;
}

void second_lock_clock_stepped(SecondLock& lock, int32_t step_ms) {
    lock.last_rise_ms += step_ms;
    lock.in_step_ms += step_ms;
}
