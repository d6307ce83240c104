// /FILTER's loop: every poll of the line; each change of level, with the PC's time, goes to the
// reception unit, and what it answers is shown, set and passed to the time daemon here.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>

#include "calendar/civil_date.hpp"
#include "platform/platform.hpp"
#include "station/dcf77.hpp"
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

// What the PC's clock reads, as UTC, told to the reception unit with the steady time at_ms. The
// clock reads German legal time; a date read on either side of the time tells on which side of
// midnight it was read.
void tell_pc_clock(Zeitfang& z, int64_t at_ms) {
    const CalendarDate before = clock_get_date();
    const TimeOfDay t = clock_get_time();
    const CalendarDate after = clock_get_date();
    const CalendarDate d = before.day == after.day || t.hour >= 12 ? before : after;
    const int64_t local_minute =
        days_from_civil(d.year, d.month, d.day) * 1440 + int64_t{t.hour} * 60 + t.minute;
    // Summer time's own rule on the hour it would give; within an hour of a change the guess may
    // be an hour off, and a first minute then waits for a second frame.
    const int64_t summer_utc = local_minute - dcf77::summer_offset_minutes;
    const int64_t utc_minute =
        german_summer_time(summer_utc) ? summer_utc : local_minute - dcf77::winter_offset_minutes;
    reception_pc_clock(z.filter.reception, static_cast<double>(at_ms),
                       utc_minute * 60'000 + int64_t{t.second} * 1000 + int64_t{t.hundredths} * 10);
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
    tell_pc_clock(z, at_ms);
}

// The quality rows under the date line, each rewritten when its text has changed. The figures
// change as seconds are read, so the rows are made anew only when the register has moved on
// (once a second), the lock's state has changed or the line has turned.
void show_quality(Zeitfang& z) {
    QualityRowsShown& quality = z.filter.quality;
    const bool inverted = z.filter.polarity.inverted;
    const ReceptionQuality& q = reception_quality(z.filter.reception);
    // Compared as bytes: the classes are one byte each, and this runs at every call.
    static_assert(sizeof(ReceptionQuality::last_seconds) ==
                  std::tuple_size_v<decltype(ReceptionQuality::last_seconds)>);
    if (quality.drawn &&
        std::memcmp(q.last_seconds.data(), quality.drawn_from.last_seconds.data(),
                    sizeof(q.last_seconds)) == 0 &&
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

// The phases of one poll, in order: a poll that saw no change waits where nothing is due; the
// level goes to the reception unit (read again first if the line has turned over); its answer
// is counted, then shown, set and sent.

// A poll that saw the level unchanged: the steady time now when the reception unit is due a call
// without a change, else nothing (after waiting, where the line tells its changes, as long as
// nothing can come).
std::optional<int64_t> due_unchanged(Zeitfang& z, bool wire_high) {
    const ReceptionAnswer& last = z.filter.loop.last;
    if (!last.timed) return std::nullopt;
    const int64_t at_ms = steady_ms(z.filter.steady);
    const auto now = static_cast<double>(at_ms);
    if (now >= last.wake_at_ms) return at_ms;
    if (now >= last.close_from_ms && now <= last.close_to_ms) return std::nullopt;
    const bool fine = line_polarity_pulse_level(z.filter.polarity, wire_high) ||
                      now < last.fine_to_ms || now > last.close_to_ms;
    const double to_close = last.close_from_ms - now;
    // Where the line tells its changes, nothing need be done before the next call that is due
    // without one.
    const auto until_due =
        static_cast<uint16_t>(std::clamp<double>(last.wake_at_ms - now, 1, 60'000));
    // The same wait comes again at each poll up to the next place where one of the choices here
    // may turn.
    double turn = last.wake_at_ms;
    for (const double t : {last.fine_to_ms, last.close_from_ms - tune::gap_poll_ms,
                           last.close_from_ms, last.close_to_ms}) {
        if (t > now) turn = std::min(turn, t);
    }
    line_wait_ms(z.decoder.status_port,
                 fine || to_close <= 1
                     ? 1
                     : static_cast<uint16_t>(std::min<double>(tune::gap_poll_ms, to_close)),
                 until_due, static_cast<uint16_t>(std::clamp<double>(turn - now, 0, 60'000)));
    return std::nullopt;
}

// The first minute mark found: the line that waited for it goes.
void mark_found(Zeitfang& z) {
    FilterLoop& loop = z.filter.loop;
    if (!loop.message) return;
    console_goto(1, z.decoder.display_row);
    console_clear_eol();
    loop.message = false;
    minute_mark_wait(MarkWait::found);
}

// Until now the line was read the wrong way up: nothing made of it holds. The receiver starts
// again, and a time still on the screen goes.
void read_again_turned(Zeitfang& z) {
    FilterLoop& loop = z.filter.loop;
    const LinePolarity& polarity = z.filter.polarity;
    const uint8_t row = z.decoder.display_row;
    reception_reset(z.filter.reception);
    loop.last = ReceptionAnswer{};
    if (!loop.message) {
        console_goto(1, row);
        console_clear_eol();
        console_goto(1, static_cast<uint8_t>(row + 1));
        console_clear_eol();
        console_goto(1, row);
    }
    loop.show_pending = loop.set_pending = loop.minute_on_screen = false;
    // The seconds the turn took to notice, read again the right way up: the first minute mark
    // may lie among them. Only the mark found matters from them; a time cannot be known from so
    // few.
    for (int k = 0; k + 1 < polarity.edge_count; ++k) {
        const WireEdge& e = line_polarity_edge(polarity, k);
        const ReceptionAnswer past = reception_feed(z.filter.reception, e.at_ms,
                                                    line_polarity_pulse_level(polarity, e.high));
        if (past.minute_found) mark_found(z);
    }
}

void count_answer(Zeitfang& z, const ReceptionAnswer& a) {
    z.counts.pulses_read += a.pulses_read;
    if (a.spike) ++z.counts.spikes_filtered;
    if (a.lock_taken) {
        if (z.filter.loop.locked_once) ++z.counts.resynchronisations;
        z.filter.loop.locked_once = true;
    }
    report_receiver_figures(z);
}

// The count, and a minute begun: what it will show and set. False when a key ends the run.
bool take_answer(Zeitfang& z, const ReceptionAnswer& a) {
    FilterLoop& loop = z.filter.loop;
    DecoderState& decoder = z.decoder;
    if (a.minute_found) mark_found(z);
    // A minute not shown leaves no time of an earlier one on the screen.
    if ((a.time_lost || (a.minute_begins && !a.show)) && loop.minute_on_screen) {
        show_no_minute(decoder);
        loop.minute_on_screen = false;
        loop.show_pending = loop.set_pending = false;
    }
    if (a.show_count) show_seconds_count(decoder, a.count);
    if (!a.minute_begins) return true;
    loop.show_pending = a.show;
    loop.set_pending = a.show && a.may_set && !decoder.no_adjust;
    loop.may_set_shown = a.show && a.may_set;
    if (a.show) {
        z.frame = a.frame_shown;
    } else {
        ++z.counts.minutes_not_whole;
        report_receiver_figures(z);
    }
    decoder.first_minute = false;
    // Only a key that came after this poll's key test is still waiting here.
    return !key_waiting();
}

// Shown, and the clock set, once the place of pulse 0 has surely passed: a spike just before it
// may have begun the minute. Then the time daemon's sample.
void show_set_send(Zeitfang& z, const ReceptionAnswer& a, int64_t at_ms) {
    FilterLoop& loop = z.filter.loop;
    if (loop.show_pending && a.minute_due) {
        loop.show_pending = false;
        MinuteShown shown = show_minute_text(z);
        shown.may_set_clock = loop.may_set_shown;
        minute_shown(shown);
        loop.minute_on_screen = true;
    }
    if (loop.set_pending && !loop.show_pending && a.minute_due) {
        loop.set_pending = false;
        set_clock(z, static_cast<double>(at_ms) - a.ms_since_minute);
    }
    if (a.sample) {
        ++z.counts.samples;
        report_receiver_figures(z);
        second_edge_seen(loop.pulse_edge, a.sample_utc_minute, a.sample_second, a.sample_leap);
    }
}

}  // namespace

void read_frames_locked(Zeitfang& z) {
    FilterReceiver& f = z.filter;
    FilterLoop& loop = f.loop;
    reception_reset(f.reception);
    line_polarity_reset(f.polarity);
    f.steady = SteadyClock{};
    f.quality = QualityRowsShown{};
    loop = FilterLoop{};
    report_receiver_figures(z);
    loop.message = !z.decoder.no_sync;  // until the first mark
    if (loop.message) {
        console_write(BoundedText("Warte auf Synchronisation... "));
        minute_mark_wait(MarkWait::waiting);
    }
    for (;;) {
        const bool wire_high = line_is_high(z.decoder);
        const bool changed = loop.first || wire_high != loop.wire_level;
        int64_t at_ms = 0;
        if (changed) {
            at_ms = steady_ms(f.steady);
        } else if (const std::optional<int64_t> due = due_unchanged(z, wire_high)) {
            at_ms = *due;
        } else {
            continue;
        }
        loop.first = false;
        loop.wire_level = wire_high;
        if (changed && line_polarity_feed(f.polarity, static_cast<double>(at_ms), wire_high)) {
            read_again_turned(z);
        }
        // At the start, after the unit starts over, and at each minute for the next.
        if (!f.reception.pc_clock_known) tell_pc_clock(z, at_ms);
        const bool high = line_polarity_pulse_level(f.polarity, wire_high);
        // The edge a sample names: the pulse's last rise (a fall of the wire, upside down).
        if (changed && high) loop.pulse_edge = line_last_change();
        const ReceptionAnswer a =
            changed ? reception_feed(f.reception, static_cast<double>(at_ms), high)
                    : reception_poll(f.reception, static_cast<double>(at_ms));
        loop.last = a;
        if (a.minute_begins) tell_pc_clock(z, at_ms);
        count_answer(z, a);
        if (!take_answer(z, a)) return;
        show_set_send(z, a, at_ms);
        show_quality(z);
    }
}
