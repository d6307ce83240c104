// /FILTER's receiver: the pieces put together, poll by poll.
#include "timesignal/reception/reception.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "station/dcf77.hpp"
#include "station/dcf77_layout.hpp"

namespace {

size_t slot_of(int64_t serial) {
    constexpr int kept = Reception::kept_seconds;
    return static_cast<size_t>(((serial % kept) + kept) % kept);
}

SecondReading& reading_of(Reception& r, int64_t serial) {
    return r.seconds[slot_of(serial)];
}

// Everything of the minute and the time starts over; the line and the lock stay.
void start_over(Reception& r, ReceptionAnswer& a) {
    if (r.shown_now || r.evidence.shown) a.time_lost = true;
    r.count = MinuteCount{};
    r.minute_running = false;
    r.numbered = false;
    r.leap_minute = false;
    r.shown_now = r.confirmed_now = false;
    time_evidence_reset(r.evidence);
}

void forget_minutes(Reception& r,
                    ReceptionAnswer& a) {  // the mark moved: the frames were read out of step
    if (r.shown_now || r.evidence.shown) a.time_lost = true;
    r.numbered = false;
    r.shown_now = r.confirmed_now = false;
    r.leap_minute = false;
    time_evidence_reset(r.evidence);
}

void classify(Reception& r, int64_t serial, const SecondReading& s, bool mark) {
    SecondClass c = SecondClass::sure;
    if (!s.seen) {
        c = SecondClass::unread;
    } else if (!s.quiet || (!s.pulse && !mark)) {  // a line stuck high has no pulses either
        c = SecondClass::missing;
    } else if (r.spikes[slot_of(serial)] > 0) {
        c = SecondClass::spike;
    } else if (!s.sure) {
        c = SecondClass::doubt;
    }
    auto& q = r.quality;
    // The 60 kept oldest first: a new one moves the others down.
    if (serial - r.classes_from >= 60) {
        const int64_t by = std::min<int64_t>(serial - r.classes_from - 59, 60);
        std::rotate(q.last_seconds.begin(), q.last_seconds.begin() + by, q.last_seconds.end());
        std::fill(q.last_seconds.end() - by, q.last_seconds.end(), SecondClass::unread);
        r.classes_from = serial - 59;
    }
    if (serial >= r.classes_from) q.last_seconds[static_cast<size_t>(serial - r.classes_from)] = c;
    if (s.seen && s.pulse && s.sure) {
        float& mean = s.bit ? q.mean_one_ms : q.mean_zero_ms;
        mean = mean == 0 ? static_cast<float>(s.high_ms)
                         : mean + 0.05F * (static_cast<float>(s.high_ms) - mean);
    }
}

void read_one(Reception& r, int64_t n, ReceptionAnswer& a) {
    const SecondReading s = read_second(r.line, period_fit_place(r.fit, n));
    reading_of(r, n) = s;
    if (s.rise_ms >= 0) period_fit_pulse(r.fit, n, s.rise_ms);
    if (!s.seen) return;
    // A second read again after the lock was taken anew lies within half a second of one counted.
    const double place = period_fit_place(r.fit, n);
    if (s.pulse && place > r.pulses_counted_to_ms + 500) {
        ++a.pulses_read;
        r.pulses_counted_to_ms = place;
    }
    // Second 59 of a minute that ends with a leap second carries a pulse; the gap follows. The
    // count takes the extra second only in a minute shown where one can fall, announced by A2
    // (begin_minute), and only where second 59 clearly carries a pulse on a quiet line. Such a
    // minute whose second 59 says nothing clearly leaves the count in doubt: the minutes are
    // read anew from the evidence. A minute not shown takes no leap second at all: there
    // "A2" and "second 59" may be any two seconds, and each false leap would shift the count.
    bool leap = false;
    if (r.minute_running && n == r.minute_start + 59 && r.leap_minute) {
        leap = r.shown_now && s.quiet && s.pulse_evidence >= tune::clean_reading;
        r.leap_minute = leap;
        if (!leap && !(s.quiet && s.pulse_evidence <= -tune::clean_reading)) forget_minutes(r, a);
    }
    const MarkChange change = minute_count_read(r.count, n, -s.pulse_evidence, leap);
    classify(r, n, s,
             r.count.state != MinuteCount::none && minute_count_slot(r.count, n) == r.count.mark);
    if (change == MarkChange::none) return;
    if (change == MarkChange::moved) forget_minutes(r, a);
    r.minute_running = true;
    r.minute_start = minute_count_start(r.count, n + 1);
}

FrameEvidence frame_from(Reception& r, int64_t first) {
    FrameEvidence f;
    const bool spiky = r.spikes_in_minute > tune::quiet_spikes;
    for (size_t k = 0; k < 59; ++k) {
        const int64_t serial = first + static_cast<int64_t>(k);
        if (serial >= r.read_up_to || r.read_up_to - serial > Reception::kept_seconds) continue;
        const SecondReading& s = reading_of(r, serial);
        f.seen[k] = s.seen;
        // A spike adds high time and never takes it away: on a line full of them, a 1 read in a
        // second with one may be a 0 that it lengthened, while a 0 stands.
        f.bits[k] = s.bit_evidence > 0 && spiky && r.spikes[slot_of(serial)] > 0
                        ? s.bit_evidence * tune::one_beside_a_spike
                        : s.bit_evidence;
        f.lost[k] = s.seen && s.quiet && s.pulse_evidence <= -tune::clean_reading;
        f.silent[k] = s.seen && !s.quiet;
    }
    f.spikes = r.spikes_in_minute;
    return f;
}

void begin_minute(Reception& r, int64_t k, ReceptionAnswer& a) {
    const int64_t first = r.minute_running && r.minute_start < k ? r.minute_start : k - 60;
    const FrameEvidence f = frame_from(r, first);
    r.quality.spikes_a_minute = static_cast<float>(r.spikes_in_minute);
    r.spikes_in_minute = 0;
    if (!r.numbered) {
        r.numbered = true;
        r.first_start = k;
    }
    const int64_t number = std::llround(static_cast<double>(k - r.first_start) / 60.0);
    time_evidence_add(r.evidence, f, number);
    std::optional<int64_t> pc_minute_ms;
    if (r.pc_clock_known) {
        pc_minute_ms =
            r.pc_clock_utc_ms + std::llround(period_fit_place(r.fit, k) - r.pc_clock_at_ms);
    }
    // The second before this minute's pulse 0 is the mark. A clear pulse there with a clear gap
    // elsewhere in the minute (the second before it, after a leap second counted that never
    // came) says the count has slipped (a pulse alone may be a spike's), and frames read out of
    // step still agree with a time in many of their bits (most are 0 either way).
    const SecondReading& mark = reading_of(r, k - 1);
    const SecondReading& before_mark = reading_of(r, k - 2);
    const bool gap_elsewhere = std::find(f.lost.begin(), f.lost.end(), true) != f.lost.end() ||
                               (before_mark.seen && before_mark.quiet &&
                                before_mark.pulse_evidence <= -tune::clean_reading);
    const bool mark_here =
        !mark.seen || mark.pulse_evidence <= tune::mark_pulse_doubt || !gap_elsewhere;
    const TimeVerdict v =
        mark_here ? time_evidence_verdict(r.evidence, pc_minute_ms) : TimeVerdict{};
    r.quality.margin = v.margin;
    a.minute_begins = true;
    a.show = v.show;
    // The hundredths come from the lock: only while it knows the second's place closely.
    a.may_set = v.may_set && r.fit.place_error_ms <= tune::settable_place_error_ms &&
                r.count.state == MinuteCount::confirmed;
    r.shown_now = v.show;
    r.confirmed_now = v.confirmed;
    r.shown_utc = v.utc_minute;
    if (v.show) {
        const std::array<int8_t, 59> expected = expected_frame_bits(v.utc_minute);
        std::array<bool, 59> bits{};
        for (size_t n = 0; n < 59; ++n) {
            bits[n] = expected[n] >= 0 ? expected[n] == 1 : f.bits[n] > 0;
        }
        a.frame_shown = frame_from_bits(bits);
    }
    // A leap second comes at the end of a minute whose frames announce it, where one can fall.
    r.leap_minute =
        v.show && time_evidence_leap_announced(r.evidence) && leap_second_can_end(v.utc_minute);
    r.minute_start = k;
    r.minute_running = true;
}

void announce(Reception& r, int64_t k, bool pulse_now, ReceptionAnswer& a) {
    if (minute_count_begins(r.count, k)) begin_minute(r, k, a);
    if (!r.minute_running) return;
    if (!r.mark_found) {
        r.mark_found = true;
        a.minute_found = true;
    }
    // The count of every second but the mark's (59, or 60 after a leap second).
    const int64_t second = k - r.minute_start;
    const bool leap_second = second == 59 && pulse_now && r.leap_minute;
    if (second >= 0 && (second <= 58 || leap_second)) {
        a.show_count = true;
        a.count = static_cast<uint8_t>(second);
    }
}

// The phases of one call, in order: the edge (a spike counted, the lock taken or moved), the
// seconds whose windows have passed read, the seconds begun announced, the time daemon's
// sample, the minute's place, and when to be called next.

void take_edge(Reception& r, double at_ms, bool rising, bool falling, ReceptionAnswer& a) {
    using namespace tune;
    if (falling && at_ms - r.rose_ms < spike_longest_ms && r.fit.held) {
        ++r.spikes_in_minute;
        a.spike = true;
        uint8_t& n = r.spikes[slot_of(period_fit_second_at(r.fit, r.rose_ms + rise_window_ms))];
        n = static_cast<uint8_t>(std::min(n + 1, 255));
    }
    if (rising) r.rose_ms = at_ms;
    if (rising && phase_histogram_rise(r.histogram, r.fit, at_ms)) {
        // Taken (or moved): number the seconds anew, and read again what the line still holds.
        start_over(r, a);
        a.lock_taken = true;
        r.seconds = {};
        r.spikes = {};
        const int64_t now = period_fit_second_at(r.fit, at_ms);
        int64_t first = std::max(period_fit_second_at(r.fit, r.line.first_ms), now - 70);
        // Seconds through which the line stayed low (a fade) hold nothing but gaps, each a
        // minute mark to the count: read again from the first that holds a high.
        while (first < now &&
               line_high_ms(r.line, period_fit_place(r.fit, first) - rise_window_ms,
                            period_fit_place(r.fit, first + 1) - rise_window_ms) <= 0) {
            ++first;
        }
        r.read_up_to = first;
        r.announced_up_to = first;
        r.classes_from = first;
        r.quality.last_seconds = {};
    }
}

// The lock as the quality rows and the figures tell it. A line that has given no pulse for
// tune::dead_line_seconds is stuck or dead: the lock is kept for the pulses' return, but it
// holds nothing now, and says so.
void tell_lock(Reception& r, double at_ms) {
    const bool dead =
        r.fit.held &&
        period_fit_second_at(r.fit, at_ms) - period_fit_last_pulse(r.fit) > tune::dead_line_seconds;
    r.quality.lock = !r.fit.held || dead                  ? LockState::searching
                     : r.shown_now                        ? LockState::time
                     : r.count.state != MinuteCount::none ? LockState::minute
                                                          : LockState::phase;
}

// Every second whose windows have passed.
void read_passed(Reception& r, double at_ms, ReceptionAnswer& a) {
    const int64_t readable = period_fit_second_at(r.fit, at_ms - tune::read_after_ms);
    while (r.read_up_to <= readable) {
        const int64_t n = r.read_up_to++;
        // The slot a second far ahead will use.
        r.spikes[slot_of(n + Reception::kept_seconds / 2)] = 0;
        read_one(r, n, a);
    }
}

// The second that begins about now, and whether this call is a rise near its place.
struct SecondHere {
    int64_t current = 0;
    bool rise_here = false;
};

SecondHere second_here(const Reception& r, double at_ms, bool rising) {
    SecondHere h;
    h.current = period_fit_second_at(r.fit, at_ms + tune::rise_window_ms);
    h.rise_here =
        rising && std::fabs(at_ms - period_fit_place(r.fit, h.current)) <= tune::rise_window_ms;
    return h;
}

// Every second that has begun: at a rise near its place, or once its place has surely passed,
// a tick of the clock after it.
void announce_begun(Reception& r, double at_ms, bool high, const SecondHere& h,
                    ReceptionAnswer& a) {
    using namespace tune;
    const int64_t passed = period_fit_second_at(r.fit, at_ms - clock_tick_ms);
    const int64_t begun = h.rise_here ? std::max(h.current, passed) : passed;
    while (r.announced_up_to <= begun) {
        const int64_t k = r.announced_up_to++;
        // The pulse of a second not read yet: the line high now, or for most of the time since.
        const double since = period_fit_place(r.fit, k) - rise_window_ms;
        const bool pulse_now =
            k == begun && (high || line_high_ms(r.line, since, at_ms) >= rise_window_ms);
        announce(r, k, pulse_now, a);
    }
}

// The time daemon hears of a rise once the pulse has outlasted any spike: a spike just before
// the pulse falls again, and the pulse's own rise, seen after it, is the last.
void sample_rise(Reception& r, double at_ms, bool falling, const SecondHere& h,
                 ReceptionAnswer& a) {
    using namespace tune;
    if (falling && r.sample_pending) {
        r.sample_pending = false;
        if (r.confirmed_now && at_ms - r.rose_ms >= spike_longest_ms &&
            r.sample_serial != r.sampled_serial) {
            r.sampled_serial = r.sample_serial;
            a.sample = true;
            a.sample_utc_minute = r.shown_utc;
            a.sample_second = r.sample_second;
            // A2's evidence outlasts its hour: only the hour a leap second can end is told one.
            a.sample_leap =
                time_evidence_leap_announced(r.evidence) && leap_second_can_end_hour(r.shown_utc)
                    ? 1
                    : 0;
        }
    }
    // A sample names its second only where the rise lies close to the second's place: further
    // off, a spike ran into the pulse, or spikes stood in for a pulse lost. Spikes only ever make
    // a rise early, so the early side is the narrower. Nor where the lock knows the place only
    // loosely, or the line before the second was high for long (a burst: there the lock's place
    // itself is drawn early). Where the rises spread widely, the place may lie early by more
    // itself: the early side narrows. One a second at most.
    const double place = period_fit_place(r.fit, h.current);
    const double off = at_ms - place;
    const double before = line_high_ms(r.line, place + quiet_from_ms, place + quiet_to_ms);
    const double early = std::min(sample_early_ms, sample_early_spread_ms - r.fit.spread_ms);
    const bool rise_on_time = h.rise_here && off >= -early && off <= sample_late_ms &&
                              r.fit.place_error_ms <= sample_place_error_ms && before >= 0 &&
                              before < sample_burst_high_ms;
    if (rise_on_time && r.minute_running && h.current >= r.minute_start) {
        const int64_t second = h.current - r.minute_start;
        if (second <= 58 || (second == 59 && r.leap_minute)) {
            // Only a time two minutes confirm, counted under a confirmed mark.
            r.sample_pending = r.confirmed_now && r.count.state == MinuteCount::confirmed;
            r.sample_second = static_cast<uint8_t>(second);
            r.sample_serial = h.current;
        }
    }
}

// How long ago the running minute began, and whether its place has surely passed: a spike just
// before pulse 0 can begin the minute, which is shown only then.
void place_minute(const Reception& r, double at_ms, ReceptionAnswer& a) {
    if (!r.minute_running) return;
    a.ms_since_minute = at_ms - period_fit_place(r.fit, r.minute_start);
    a.minute_due = a.ms_since_minute >= std::max(tune::show_after_ms, 3 * r.fit.spread_ms);
}

// Called again by the place of the next second even without a change of level, polling closely
// only where its pulse can rise.
void plan_next_call(const Reception& r, ReceptionAnswer& a) {
    using namespace tune;
    const double next = period_fit_place(r.fit, r.announced_up_to);
    const double close =
        std::min(rise_window_ms, std::max(close_poll_least_ms, 3 * r.fit.spread_ms + 3));
    a.timed = true;
    a.wake_at_ms = next + clock_tick_ms;
    if (r.minute_running && !a.minute_due) {  // the minute is shown once its place has passed
        a.wake_at_ms = std::min(a.wake_at_ms, period_fit_place(r.fit, r.minute_start) +
                                                  std::max(show_after_ms, 3 * r.fit.spread_ms));
    }
    a.close_from_ms = next - close - clock_tick_ms;  // the clock reads up to a tick behind
    a.close_to_ms = next + close;
    a.fine_to_ms = period_fit_place(r.fit, r.announced_up_to - 1) + pulse_ends_by_ms;
}

ReceptionAnswer advance(Reception& r, double at_ms, bool high, bool rising, bool falling) {
    ReceptionAnswer a;
    take_edge(r, at_ms, rising, falling, a);
    if (!r.fit.held) {
        tell_lock(r, at_ms);
        return a;
    }
    r.quality.phase_spread_ms = static_cast<float>(r.fit.spread_ms);
    read_passed(r, at_ms, a);
    tell_lock(r, at_ms);
    const SecondHere h = second_here(r, at_ms, rising);
    announce_begun(r, at_ms, high, h, a);
    sample_rise(r, at_ms, falling, h, a);
    place_minute(r, at_ms, a);
    plan_next_call(r, a);
    return a;
}

}  // namespace

void reception_reset(Reception& r) {
    r = Reception{};
}

const ReceptionQuality& reception_quality(const Reception& r) {
    return r.quality;
}

void reception_pc_clock(Reception& r, double at_ms, int64_t utc_ms) {
    r.pc_clock_known = true;
    r.pc_clock_at_ms = at_ms;
    r.pc_clock_utc_ms = utc_ms;
}

ReceptionAnswer reception_feed(Reception& r, double at_ms, bool high) {
    const bool rising = high && r.line.count > 0 && !line_high_now(r.line);
    const bool falling = !high && line_high_now(r.line);
    line_history_add(r.line, at_ms, high);
    return advance(r, at_ms, high, rising, falling);
}

ReceptionAnswer reception_poll(Reception& r, double at_ms) {
    return advance(r, at_ms, line_high_now(r.line), false, false);
}
