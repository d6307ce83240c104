// The time daemon's feed: at the poll that saw a second pulse rise, the platform is told which
// second began, while the receiver knows (second_lock.hpp keeps the rules).
#include "platform/platform.hpp"
#include "timesignal/frame_guard.hpp"
#include "timesignal/plain/second_lock.hpp"
#include "timesignal/zeitfang.hpp"

void second_feed_pulse_found(SecondLock& second_lock, bool rose) {
    if (!rose) {
        second_lock_unseen(second_lock);
        return;
    }
    const uint32_t edge = line_last_change();  // the rise this poll saw
    const std::optional<NamedSecond> named =
        second_lock_rise(second_lock, ms_since_midnight(clock_get_time()));
    if (named) second_edge_seen(edge, named->utc_minute, named->second, named->leap);
}

void second_feed_frame_judged(SecondLock& second_lock, const FrameFields& f, bool trusted) {
    second_lock_frame(second_lock,
                      trusted ? std::optional<int64_t>(frame_utc_minute(f)) : std::nullopt,
                      f.leap_second_bit != 0);
}

void second_feed_lost(SecondLock& second_lock) {
    second_lock_lost(second_lock);
}

void second_feed_clock_stepped(SecondLock& second_lock, int32_t step_ms) {
    second_lock_clock_stepped(second_lock, step_ms);
}
