// /FILTER's loop: every poll of the line; each change of level, with the PC's time, goes to the
// reception unit, and what it answers is shown, set and passed to the time daemon here.
#include <algorithm>
#include <array>
#include <cmath>

#include "platform/platform.hpp"
#include "timesignal/reception/reception_tunables.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

constexpr int64_t ms_per_day = 86'400'000;

int64_t steady_ms(SteadyClock& steady) {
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

// Sets the clock to the minute shown, whose pulse 0 lies at minute_ms of the steady time. The
// clock reads and is set in hundredths only, so the setting waits for its reading to change and
// then half a tick more: the rises that placed the second were read up to a tick behind, half a
// tick on average, and a clean line's readings all lie at the start of the tick that holds them.
// The time set is then within half a tick of the true one either way.
void set_clock(Zeitfang& z, double minute_ms) {
    SteadyClock& steady = z.filter.steady;
    const int32_t before = ms_since_midnight(clock_get_time());
    for (int waited = 0;
         waited <= 2 * tune::clock_tick_ms && ms_since_midnight(clock_get_time()) == before;
         ++waited) {
        delay_ms(1);
    }
    const auto tick_ms = static_cast<double>(steady_ms(steady));
    delay_ms(static_cast<uint16_t>(tune::clock_tick_ms / 2));
    const auto ms = std::llround((tick_ms - minute_ms) / 10) * 10;  // to the nearest hundredth
    if (ms < 0 || ms >= 60'000) return;
    const auto second = static_cast<uint16_t>(ms / 1000);
    const auto hundredths = static_cast<uint16_t>(ms % 1000 / 10);
    const int32_t set_ms = set_clock_to_minute_shown(z.decoded, second, hundredths);
    const int32_t reads_ms = ms_since_midnight(clock_get_time());
    if (reads_ms - set_ms < 0 || reads_ms - set_ms > 20) return;  // refused
    // The steady time goes on from where it stood, where the clock now reads the value just set.
    const int64_t at_ms = std::llround(tick_ms + tune::clock_tick_ms / 2);
    steady.offset_ms = at_ms - set_ms;
    steady.last_ms = at_ms;
}

// The quality rows under the date line, each rewritten when its text has changed. The figures
// change as seconds are read, so the rows are made anew only when the register has moved on
// (once a second), the lock's state has changed or the line has turned.
void show_quality(Zeitfang& z) {
    QualityRowsShown& quality = z.filter.quality;
    const bool inverted = z.filter.polarity.inverted;
    const ReceptionQuality& q = reception_quality(z.filter.reception);
    if (quality.drawn && q.last_seconds == quality.drawn_from.last_seconds &&
        q.lock == quality.drawn_from.lock && inverted == quality.drawn_inverted) {
        return;
    }
    quality.drawn = true;
    quality.drawn_from = q;
    quality.drawn_inverted = inverted;
    const int first = z.decoder.display_row + quality_rows_below_time_line;
    if (first + quality_row_count - 1 > 25) return;  // no room below a time line that low
    const auto rows = quality_rows(q, inverted);
    bool moved = false;
    for (int i = 0; i < quality_row_count; ++i) {
        const auto k = static_cast<size_t>(i);
        if (rows[k] == quality.shown[k]) continue;
        console_goto(1, static_cast<uint8_t>(first + i));
        console_write(rows[k]);
        console_clear_eol();
        quality.shown[k] = rows[k];
        moved = true;
    }
    // Back below the date line, where the time's own writes leave the cursor.
    if (moved) console_goto(1, static_cast<uint8_t>(z.decoder.display_row + 2));
}

}  // namespace

void read_frames_locked(Zeitfang& z) {
    DecoderState& decoder = z.decoder;
    Reception& reception = z.filter.reception;
    LinePolarity& polarity = z.filter.polarity;
    SteadyClock& steady = z.filter.steady;
    reception_reset(reception);
    line_polarity_reset(polarity);
    steady = SteadyClock{};
    z.filter.quality = QualityRowsShown{};
    const uint8_t row = decoder.display_row;
    bool message = !decoder.no_sync;  // until the first mark
    if (message) console_write(BoundedText("Warte auf Synchronisation... "));
    bool first = true;
    bool wire_level = false;
    bool show_pending = false;
    bool set_pending = false;
    bool minute_on_screen = false;  // a time and date stand on the screen
    ReceptionAnswer last;           // when to call again without a change
    bool locked_once = false;       // a lock taken after this is a re-synchronisation
    for (;;) {
        const bool wire_high = line_is_high(decoder);
        const bool changed = first || wire_high != wire_level;
        int64_t at_ms = 0;
        if (!changed) {
            if (!last.timed) continue;
            at_ms = steady_ms(steady);
            const auto now = static_cast<double>(at_ms);
            if (now < last.wake_at_ms) {
                if (now >= last.close_from_ms && now <= last.close_to_ms) continue;
                const bool fine = line_polarity_pulse_level(polarity, wire_high) ||
                                  now < last.fine_to_ms || now > last.close_to_ms;
                const double to_close = last.close_from_ms - now;
                // Where the line tells its changes, nothing need be done before the next call
                // that is due without one.
                const auto until_due =
                    static_cast<uint16_t>(std::clamp<double>(last.wake_at_ms - now, 1, 60'000));
                // The same wait comes again at each poll up to the next place where one of the
                // choices here may turn.
                double turn = last.wake_at_ms;
                for (const double t : {last.fine_to_ms, last.close_from_ms - tune::gap_poll_ms,
                                       last.close_from_ms, last.close_to_ms}) {
                    if (t > now) turn = std::min(turn, t);
                }
                line_wait_ms(
                    decoder.status_port,
                    fine || to_close <= 1
                        ? 1
                        : static_cast<uint16_t>(std::min<double>(tune::gap_poll_ms, to_close)),
                    until_due, static_cast<uint16_t>(std::clamp<double>(turn - now, 0, 60'000)));
                continue;
            }
        } else {
            at_ms = steady_ms(steady);
        }
        first = false;
        wire_level = wire_high;
        if (changed && line_polarity_feed(polarity, static_cast<double>(at_ms), wire_high)) {
            // Until now the line was read the wrong way up: nothing made of it holds. The
            // receiver starts again, and a time still on the screen goes.
            reception_reset(reception);
            last = ReceptionAnswer{};
            if (!message) {
                console_goto(1, row);
                console_clear_eol();
                console_goto(1, static_cast<uint8_t>(row + 1));
                console_clear_eol();
                console_goto(1, row);
            }
            show_pending = set_pending = minute_on_screen = false;
            // The seconds the turn took to notice, read again the right way up: the first
            // minute mark may lie among them. Only the mark found matters from them; a time
            // cannot be known from so few.
            for (int k = 0; k + 1 < polarity.edge_count; ++k) {
                const WireEdge& e = line_polarity_edge(polarity, k);
                const ReceptionAnswer past =
                    reception_feed(reception, e.at_ms, line_polarity_pulse_level(polarity, e.high));
                if (past.minute_found && message) {
                    console_goto(1, row);
                    console_clear_eol();
                    message = false;
                }
            }
        }
        const bool high = line_polarity_pulse_level(polarity, wire_high);
        const ReceptionAnswer a = changed
                                      ? reception_feed(reception, static_cast<double>(at_ms), high)
                                      : reception_poll(reception, static_cast<double>(at_ms));
        last = a;
        z.counts.pulses_read += a.pulses_read;
        if (a.spike) ++z.counts.spikes_filtered;
        if (a.lock_taken) {
            if (locked_once) ++z.counts.resynchronisations;
            locked_once = true;
        }
        if (a.minute_found && message) {
            console_goto(1, row);
            console_clear_eol();
            message = false;
        }
        // A minute not shown leaves no time of an earlier one on the screen.
        if ((a.time_lost || (a.minute_begins && !a.show)) && minute_on_screen) {
            show_no_minute(decoder);
            minute_on_screen = false;
            show_pending = set_pending = false;
        }
        if (a.show_count) show_seconds_count(decoder, a.count);
        if (a.minute_begins) {
            show_pending = a.show;
            set_pending = a.show && a.may_set && !decoder.no_adjust;
            if (a.show) {
                z.frame = a.frame_shown;
            } else {
                ++z.counts.minutes_not_whole;
            }
            decoder.first_minute = false;
            // Only a key that came after this poll's key test is still waiting here.
            if (key_waiting()) return;
        }
        // Shown, and the clock set, once the place of pulse 0 has surely passed: a spike just
        // before it may have begun the minute.
        if (show_pending && a.minute_due) {
            show_pending = false;
            show_minute_text(z);
            minute_on_screen = true;
        }
        if (set_pending && !show_pending && a.minute_due) {
            set_pending = false;
            set_clock(z, static_cast<double>(at_ms) - a.ms_since_minute);
        }
        if (a.sample) {
            ++z.counts.samples;
            second_edge_seen(a.sample_utc_minute, a.sample_second, a.sample_leap);
        }
        show_quality(z);
    }
}
