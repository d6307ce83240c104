// /FILTER's loop: every poll of the line; each change of level, with the PC's time, goes to the
// phase-locked receiver, and what it answers is shown, set and passed to the time daemon here.
#include "platform/platform.hpp"
#include "timesignal/frame_guard.hpp"
#include "timesignal/line_polarity.hpp"
#include "timesignal/reception.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

constexpr int64_t ms_per_day = 86'400'000;

Reception reception;
LinePolarity polarity;

// A rise accepted for the time daemon, told when its pulse has lasted longer than a spike can.
constexpr int64_t spike_longest_ms = 40;
struct PendingSample {
    bool pending = false;
    int64_t rose_ms = 0;
    int64_t utc_minute = 0;
    uint8_t second = 0;
    uint8_t leap = 0;
};

// The PC's clock as milliseconds that count on through midnight and through the settings this
// program makes, so that the lock sees one steady time.
struct SteadyClock {
    bool started = false;
    int64_t offset_ms = 0;
    int64_t last_ms = 0;
};

SteadyClock steady;

int64_t steady_ms() {
    int64_t t = ms_since_midnight(clock_get_time()) + steady.offset_ms;
    if (steady.started && t < steady.last_ms - ms_per_day / 2) {
        steady.offset_ms += ms_per_day;
        t += ms_per_day;
    }
    // Stepped back by someone else (the legal time a system clock reads falls back an hour in
    // autumn): the time goes on from where it stood, and the lock finds the second again.
    if (steady.started && t < steady.last_ms) {
        steady.offset_ms += steady.last_ms - t;
        t = steady.last_ms;
    }
    steady.started = true;
    steady.last_ms = t;
    return t;
}

// Sets the clock to the minute shown, `elapsed` ms after its pulse 0, at the poll of time at_ms.
void set_clock(double elapsed, int64_t at_ms) {
    const auto ms = static_cast<int64_t>(elapsed + 5) / 10 * 10;  // to the nearest hundredth
    const auto second = static_cast<uint16_t>(ms / 1000);
    const auto hundredths = static_cast<uint16_t>(ms % 1000 / 10);
    const int32_t set_ms = set_clock_to_minute_shown(second, hundredths);
    const int32_t reads_ms = ms_since_midnight(clock_get_time());
    if (reads_ms - set_ms < 0 || reads_ms - set_ms > 20) return;  // refused
    // The steady time goes on from at_ms, where the clock now reads the value just set.
    steady.offset_ms = at_ms - set_ms;
    steady.last_ms = at_ms;
}

}  // namespace

void read_frames_locked() {
    reception_reset(reception);
    line_polarity_reset(polarity);
    steady = SteadyClock{};
    const uint8_t row = decoder.display_row;
    bool message = !decoder.no_sync;  // until the first mark
    if (message) console_write(BoundedText("Warte auf Synchronisation... "));
    bool first = true;
    bool wire_level = false;
    bool show_pending = false;
    bool set_pending = false;
    bool time_known = false;  // the minute's time, for the time daemon
    int64_t utc_minute = 0;
    PendingSample sample;
    for (;;) {
        const bool wire_high = line_is_high();
        if (!first && wire_high == wire_level) continue;
        first = false;
        wire_level = wire_high;
        const int64_t at_ms = steady_ms();
        if (line_polarity_feed(polarity, static_cast<double>(at_ms), wire_high)) {
            // Until now the line was read the wrong way up: nothing made of it holds. The
            // receiver starts again, and a time still on the screen goes.
            reception_reset(reception);
            if (!message) {
                console_goto(1, row);
                console_clear_eol();
                console_goto(1, static_cast<uint8_t>(row + 1));
                console_clear_eol();
                console_goto(1, row);
            }
            show_pending = set_pending = time_known = sample.pending = false;
        }
        const bool high = line_polarity_pulse_level(polarity, wire_high);
        const ReceptionAnswer a = reception_feed(reception, static_cast<double>(at_ms), high);
        if (a.minute_found && message) {
            console_goto(1, row);
            console_clear_eol();
            message = false;
        }
        if (a.show_count) show_seconds_count(a.count);
        if (a.minute_begins) {
            // Judged for every minute, so that the next one is compared with this one.
            const bool trusted = frame_may_set_clock(a.frame_read);
            time_known = trusted && a.show;
            show_pending = a.show;
            set_pending = time_known && !decoder.no_adjust;
            if (a.show) {
                frame = a.frame_shown;
                utc_minute = frame_utc_minute(frame);
            } else {
                ++receiver_counts.minutes_not_whole;
            }
            decoder.first_minute = false;
            // Only a key that came after this poll's key test is still waiting here.
            if (key_waiting()) return;
        }
        // Shown, and the clock set, once the place of pulse 0 has surely passed: a spike just
        // before it may have begun the minute.
        if (show_pending && a.minute_due) {
            show_pending = false;
            show_minute_text();
        }
        if (set_pending && !show_pending && a.minute_due) {
            set_pending = false;
            set_clock(a.ms_since_minute, at_ms);
        }
        // The time daemon hears of a rise once the pulse has outlasted any spike: a spike just
        // before the pulse falls again, and the pulse's own rise, seen after it, is the last.
        if (!high && sample.pending) {
            sample.pending = false;
            if (time_known && at_ms - sample.rose_ms >= spike_longest_ms) {
                second_edge_seen(sample.utc_minute, sample.second, sample.leap);
            }
        }
        if (a.rise_accepted && time_known) {
            sample = {true, at_ms, utc_minute, a.rise_second,
                      static_cast<uint8_t>(a.leap_announced ? 1 : 0)};
        }
    }
}
