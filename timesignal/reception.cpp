#include "timesignal/reception.hpp"

#include <algorithm>
#include <cmath>

#include "calendar/civil_date.hpp"
#include "timesignal/frame_guard.hpp"

namespace {

// A pulse lasts 100 or 200 ms; a spike on a real receiver a few to 30 ms.
constexpr double pulse_window_ms = 100;
// How far a pulse's rise may lie from where the lock places its second: the rises of a real
// module wander by some 25 ms.
constexpr double rise_window_ms = 40;
// A second is read once both its windows and a margin for a late rise have passed.
constexpr double read_after_ms = 2 * pulse_window_ms + rise_window_ms + 20;
// Below this much high in a window it is low, above the complement high; between, in doubt.
constexpr double sure_margin_ms = 30;
// The lock is taken when two rises a few seconds apart fall within 30 ms of each other's phase,
// and moved when a stronger peak stands 50 ms away while no pulse has kept the old one.
constexpr float take_lock_weight = 1.6F;
constexpr float move_lock_weight = 2.5F;
constexpr double lock_moved_ms = 50;
constexpr int seconds_without_pulses_before_a_move = 5;
constexpr float histogram_decay = 0.85F;  // a second
// The PC's clock counts in hundredths: a reading lies up to this much behind the time.
constexpr double clock_tick_ms = 10;
// A PC's crystal within 1500 ppm.
constexpr double shortest_second_ms = 998.5;
constexpr double longest_second_ms = 1001.5;

double phase_difference(double a, double b) {  // a - b on the circle of 1000 ms
    double d = std::fmod(a - b, 1000.0);
    if (d > 500) d -= 1000;
    if (d < -500) d += 1000;
    return d;
}

const LineEdge& edge_at(const LineHistory& h, int k) {  // k = 0: the oldest kept
    const int first = h.count < LineHistory::size ? 0 : h.next;
    return h.edges[static_cast<size_t>((first + k) % LineHistory::size)];
}

// The index of the last kept edge at or before t, or -1.
int edge_before(const LineHistory& h, double t) {
    int low = 0, high = h.count - 1, found = -1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        if (edge_at(h, mid).at_ms <= t) {
            found = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    return found;
}

uint8_t group(const std::array<bool, 59>& bits, size_t first, size_t count) {
    uint8_t v = 0;
    for (size_t k = 0; k < count; ++k) {
        if (bits[first + k]) v = static_cast<uint8_t>(v | (1u << k));
    }
    return v;
}

void put_bcd(std::array<int8_t, 59>& bits, size_t first, size_t width, int value) {
    const int bcd = (value / 10) << 4 | (value % 10);
    for (size_t k = 0; k < width; ++k) bits[first + k] = static_cast<int8_t>((bcd >> k) & 1);
}

void put_parity(std::array<int8_t, 59>& bits, int first, int parity) {
    int ones = 0;
    for (int k = first; k < parity; ++k) ones += bits[static_cast<size_t>(k)];
    bits[static_cast<size_t>(parity)] = static_cast<int8_t>(ones % 2);
}

int64_t last_sunday(int32_t year, int32_t month) {  // in days since 1970
    const int64_t last = days_from_civil(year, month, 31);
    return last - weekday_from_days(last) % 7;
}

// In each group under a parity bit one bit in doubt is what the parity makes it. False when a
// group holds more than one.
bool resolve_by_parity(const FrameReading& f, std::array<bool, 59>& bits) {
    const struct { size_t first, parity; } parity_groups[] = {{21, 28}, {29, 35}, {36, 58}};
    bool resolved = true;
    for (const auto& g : parity_groups) {
        int doubtful = 0;
        size_t which = 0;
        bool ones = false;
        for (size_t k = g.first; k <= g.parity; ++k) {
            if (!f.sure[k]) {
                ++doubtful;
                which = k;
            } else {
                ones ^= bits[k];
            }
        }
        if (doubtful == 1) bits[which] = ones;
        resolved = resolved && doubtful <= 1;
    }
    return resolved;
}

}  // namespace

// ---- The line as it was

void line_history_add(LineHistory& h, double at_ms, bool high) {
    if (!h.started) {
        h.started = true;
        h.first_ms = at_ms;
    }
    h.edges[static_cast<size_t>(h.next)] = {at_ms, high};
    h.next = (h.next + 1) % LineHistory::size;
    if (h.count < LineHistory::size) ++h.count;
}

double line_high_ms(const LineHistory& h, double from_ms, double to_ms) {
    if (!h.started || from_ms < h.first_ms || h.count == 0) return -1;
    int k = edge_before(h, from_ms);
    if (k < 0) return -1;  // before the oldest edge kept
    double high = 0;
    for (; k < h.count; ++k) {
        const LineEdge& e = edge_at(h, k);
        const double end = k + 1 < h.count ? edge_at(h, k + 1).at_ms : to_ms;
        const double a = std::max(e.at_ms, from_ms), b = std::min(end, to_ms);
        if (e.high && b > a) high += b - a;
        if (end >= to_ms) break;
    }
    return high;
}

double line_pulse_rise(const LineHistory& h, double from_ms, double to_ms) {
    int k = edge_before(h, from_ms);
    for (k = std::max(k, 0); k < h.count; ++k) {
        const LineEdge& e = edge_at(h, k);
        if (e.at_ms > to_ms) break;
        const bool rise = e.high && k > 0 && !edge_at(h, k - 1).high;
        if (rise && e.at_ms >= from_ms && line_high_ms(h, e.at_ms, e.at_ms + 60) >= 40) {
            return e.at_ms;
        }
    }
    return -1;
}

// ---- One second

SecondReading read_second(const LineHistory& h, double place_ms) {
    SecondReading r;
    r.rise_ms = line_pulse_rise(h, place_ms - rise_window_ms, place_ms + rise_window_ms);
    const double origin = r.rise_ms >= 0 ? r.rise_ms : place_ms;
    const double a = line_high_ms(h, origin, origin + pulse_window_ms);
    const double b = line_high_ms(h, origin + pulse_window_ms, origin + 2 * pulse_window_ms);
    if (a < 0 || b < 0) return r;
    r.seen = true;
    r.pulse = a >= pulse_window_ms / 2;
    r.bit = r.pulse && b >= pulse_window_ms / 2;
    const auto clear = [](double ms) {
        return ms <= sure_margin_ms || ms >= pulse_window_ms - sure_margin_ms;
    };
    r.sure = clear(a) && (!r.pulse || clear(b));
    const double margin = std::min(std::fabs(a - 50), r.pulse ? std::fabs(b - 50) : 50.0);
    r.confidence = static_cast<uint8_t>(std::lround(margin * 2));
    return r;
}

// ---- The phase lock

void phase_lock_reset(PhaseLock& lock) {
    lock = PhaseLock{};
}

double phase_lock_place(const PhaseLock& lock, int64_t serial) {
    return lock.anchor_ms + static_cast<double>(serial - lock.anchor_serial) * lock.period_ms;
}

int64_t phase_lock_second_at(const PhaseLock& lock, double at_ms) {
    return lock.anchor_serial +
           static_cast<int64_t>(std::floor((at_ms - lock.anchor_ms) / lock.period_ms));
}

bool phase_lock_rise(PhaseLock& lock, double at_ms) {
    // The histogram forgets by time, not by rises, so that spikes do not wash out the pulses.
    const double since = lock.recent_count > 0 ? at_ms - lock.last_rise_ms : 0;
    const auto decay = static_cast<float>(std::pow(histogram_decay, std::max(since, 0.0) / 1000));
    for (float& b : lock.bins) b *= decay;
    lock.last_rise_ms = at_ms;
    const double phase = std::fmod(std::fmod(at_ms, 1000.0) + 1000.0, 1000.0);
    const int bin = static_cast<int>(phase / 10) % 100;
    lock.bins[static_cast<size_t>(bin)] += 1;
    lock.recent_rises[static_cast<size_t>(lock.recent_count % 8)] = at_ms;
    ++lock.recent_count;

    // The weight around this rise's own bin: a take or a move happens at a rise of the peak.
    float weight = 0;
    for (int d = -1; d <= 1; ++d) weight += lock.bins[static_cast<size_t>((bin + d + 100) % 100)];
    if (lock.held) {
        const int64_t now = phase_lock_second_at(lock, at_ms + lock.period_ms / 2);
        const double off = at_ms - phase_lock_place(lock, now);
        const int64_t last_pulse =
            lock.rise_count > 0
                ? lock.rises[static_cast<size_t>((lock.rise_next + PhaseLock::fit_size - 1) %
                                                 PhaseLock::fit_size)]
                      .serial
                : lock.anchor_serial;
        const bool stale = now - last_pulse > seconds_without_pulses_before_a_move;
        if (!(stale && weight >= move_lock_weight && std::fabs(off) > lock_moved_ms)) return false;
    } else if (weight < take_lock_weight) {
        return false;
    }
    // The lock's place: the mean phase of the recent rises that agree with this one.
    double sum = 0;
    int n = 0;
    for (int k = 0; k < std::min(lock.recent_count, 8); ++k) {
        const double d = phase_difference(lock.recent_rises[static_cast<size_t>(k)], at_ms);
        if (std::fabs(d) <= 30) {
            sum += d;
            ++n;
        }
    }
    const std::array<float, 100> bins = lock.bins;
    const std::array<double, 8> recent = lock.recent_rises;
    const int recent_count = lock.recent_count;
    lock = PhaseLock{};
    lock.bins = bins;
    lock.recent_rises = recent;
    lock.recent_count = recent_count;
    lock.last_rise_ms = at_ms;
    lock.held = true;
    lock.anchor_ms = at_ms + (n > 0 ? sum / n : 0);
    return true;
}

void phase_lock_pulse(PhaseLock& lock, int64_t serial, double at_ms) {
    lock.rises[static_cast<size_t>(lock.rise_next)] = {serial, at_ms};
    lock.rise_next = (lock.rise_next + 1) % PhaseLock::fit_size;
    if (lock.rise_count < PhaseLock::fit_size) ++lock.rise_count;

    // A straight line through the rises of the last half minute, then again without those that
    // stand more than three times the spread off the first line (a spike taken for a rise).
    double limit = rise_window_ms;
    double slope = lock.period_ms;
    double at_serial = phase_lock_place(lock, serial);
    for (int pass = 0; pass < 2; ++pass) {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int n = 0;
        int64_t first = serial, last = serial - PhaseLock::fit_size;
        for (int k = 0; k < lock.rise_count; ++k) {
            const PhaseLock::Rise& r = lock.rises[static_cast<size_t>(k)];
            if (serial - r.serial >= PhaseLock::fit_size) continue;
            const auto x = static_cast<double>(r.serial - serial);
            const double predicted = at_serial + x * slope;
            if (std::fabs(r.at_ms - predicted) > limit) continue;
            sx += x;
            sy += r.at_ms;
            sxx += x * x;
            sxy += x * r.at_ms;
            ++n;
            first = std::min(first, r.serial);
            last = std::max(last, r.serial);
        }
        if (n == 0) return;
        const double mx = sx / n, my = sy / n;
        const double var = sxx / n - mx * mx;
        if (n >= 6 && last - first >= 8 && var > 0) {
            slope = std::clamp((sxy / n - mx * my) / var, shortest_second_ms, longest_second_ms);
        }
        at_serial = my - slope * mx;
        double squares = 0;
        for (int k = 0; k < lock.rise_count; ++k) {
            const PhaseLock::Rise& r = lock.rises[static_cast<size_t>(k)];
            if (serial - r.serial >= PhaseLock::fit_size) continue;
            const double off =
                r.at_ms - (at_serial + static_cast<double>(r.serial - serial) * slope);
            if (std::fabs(off) <= limit) squares += off * off;
        }
        limit = std::max(15.0, 3 * std::sqrt(squares / n));
    }
    lock.anchor_serial = serial;
    lock.anchor_ms = at_serial;
    lock.period_ms = slope;
}

// ---- What a frame should hold

bool german_summer_time(int64_t utc_minute) {
    const int32_t year = civil_from_days(floor_div(utc_minute, 1440)).year;
    const int64_t begins = last_sunday(year, 3) * 1440 + 60;
    const int64_t ends = last_sunday(year, 10) * 1440 + 60;
    return utc_minute >= begins && utc_minute < ends;
}

std::array<int8_t, 59> expected_frame_bits(int64_t utc_minute) {
    std::array<int8_t, 59> bits{};
    bits.fill(-1);
    const bool summer = german_summer_time(utc_minute);
    const int64_t local = utc_minute + (summer ? 120 : 60);
    const int64_t days = floor_div(local, 1440);
    const auto in_day = static_cast<int>(local - days * 1440);
    const CivilDate date = civil_from_days(days);
    bits[0] = 0;
    bits[17] = summer ? 1 : 0;
    bits[18] = summer ? 0 : 1;
    bits[20] = 1;
    put_bcd(bits, 21, 7, in_day % 60);
    put_parity(bits, 21, 28);
    put_bcd(bits, 29, 6, in_day / 60);
    put_parity(bits, 29, 35);
    put_bcd(bits, 36, 6, date.day);
    put_bcd(bits, 42, 3, weekday_from_days(days));
    put_bcd(bits, 45, 5, date.month);
    put_bcd(bits, 50, 8, date.year % 100);
    put_parity(bits, 36, 58);
    return bits;
}

FrameFields frame_from_bits(const std::array<bool, 59>& bits) {
    FrameFields f;
    f.start_bit = bits[0] ? 1 : 0;
    f.call_bit = bits[15] ? 1 : 0;
    f.announcement_bit = bits[16] ? 1 : 0;
    f.summer_time_bit = bits[17] ? 1 : 0;
    f.winter_time_bit = bits[18] ? 1 : 0;
    f.leap_second_bit = bits[19] ? 1 : 0;
    f.time_start_bit = bits[20] ? 1 : 0;
    f.minute_raw = group(bits, 21, 7);
    f.minute_parity = bits[28] ? 1 : 0;
    f.hour_raw = group(bits, 29, 6);
    f.hour_parity = bits[35] ? 1 : 0;
    f.day_raw = group(bits, 36, 6);
    f.weekday_raw = group(bits, 42, 3);
    f.month_raw = group(bits, 45, 5);
    f.year_raw = group(bits, 50, 8);
    f.date_parity = bits[58] ? 1 : 0;
    return f;
}

int64_t frame_alone_minute(const FrameReading& f) {
    // The start bit and S where seen; Z1 and Z2 count as read only when both are sure.
    for (const size_t k : {size_t{0}, size_t{20}}) {
        if (f.seen[k] && !f.sure[k]) return -1;
    }
    std::array<bool, 59> bits = f.bits;
    if (!resolve_by_parity(f, bits)) return -1;
    // Bits before the first poll: the start bit and S are what they always are, the zone what
    // German legal time has at the minute the rest of the frame gives.
    if (!f.seen[0]) bits[0] = false;
    if (!f.seen[20]) bits[20] = true;
    const bool zone_read = f.sure[17] && f.sure[18];
    if (zone_read && bits[17] == bits[18]) return -1;
    FrameFields fields = frame_from_bits(bits);
    fields.summer_time_bit = 0;  // the minute as if in winter time first
    fields.winter_time_bit = 1;
    if (!frame_is_sound(fields)) return -1;
    const int64_t winter = frame_utc_minute(fields);
    if (weekday_from_days(floor_div(winter + 60, 1440)) != fields.weekday_raw) return -1;
    const bool winter_fits = !german_summer_time(winter);
    const bool summer_fits = german_summer_time(winter - 60);
    if (zone_read) {
        const bool summer = bits[17];
        if (summer ? !summer_fits : !winter_fits) return -1;
        return summer ? winter - 60 : winter;
    }
    if (winter_fits == summer_fits) return -1;  // the hour autumn repeats, or none
    return summer_fits ? winter - 60 : winter;
}

bool frame_agrees(const FrameReading& f, int64_t predicted_utc_minute) {
    const std::array<int8_t, 59> expected = expected_frame_bits(predicted_utc_minute);
    int doubtful = 0, contradicting = 0;
    for (size_t k = 0; k < 59; ++k) {
        if (expected[k] < 0) continue;
        if (!f.sure[k]) {
            ++doubtful;
        } else if (f.bits[k] != (expected[k] == 1)) {
            ++contradicting;
        }
    }
    return contradicting <= max_contradicting && doubtful + contradicting <= max_doubtful;
}

// ---- The receiver

namespace {

SecondReading& reading_of(Reception& r, int64_t serial) {
    return r.seconds[static_cast<size_t>(
        ((serial % Reception::kept_seconds) + Reception::kept_seconds) % Reception::kept_seconds)];
}

FrameReading frame_of(Reception& r, int64_t first) {
    FrameReading f;
    for (size_t k = 0; k < 59; ++k) {
        const SecondReading& s = reading_of(r, first + static_cast<int64_t>(k));
        f.bits[k] = s.bit;
        f.seen[k] = s.seen;
        f.sure[k] = s.seen && s.pulse && s.sure;
    }
    return f;
}

// The frame of the minute that ends at this mark, judged by the show rule.
void judge_minute(Reception& r, int64_t frame_first, int64_t starts, ReceptionAnswer& a) {
    const FrameReading f = frame_of(r, frame_first);
    if (f.sure[19]) r.leap_announced = f.bits[19];
    int64_t shown = -1;
    if (r.time_known) {
        const int64_t predicted =
            r.reference_utc_minute +
            std::llround(static_cast<double>(starts - r.reference_serial) / 60.0);
        if (frame_agrees(f, predicted)) {
            shown = predicted;
            r.contradicting_utc_minute = -1;
        } else {
            // A sure frame against the prediction: the prediction is given up only when the
            // next sure frame follows this one.
            const int64_t alone = frame_alone_minute(f);
            if (alone >= 0 && r.contradicting_utc_minute >= 0 &&
                alone == r.contradicting_utc_minute + 1) {
                shown = alone;
            }
            r.contradicting_utc_minute = alone;
        }
    } else {
        shown = frame_alone_minute(f);
    }
    // For the frame guard: the frame as read, a bit in doubt decided by its parity where it is
    // the only one in its group, and bits not seen at all the shown minute's own.
    std::array<bool, 59> read = f.bits;
    resolve_by_parity(f, read);
    if (shown >= 0) {
        const std::array<int8_t, 59> expected = expected_frame_bits(shown);
        std::array<bool, 59> bits = f.bits;
        for (size_t k = 0; k < 59; ++k) {
            if (expected[k] >= 0) bits[k] = expected[k] == 1;
            if (!f.seen[k] && expected[k] >= 0) read[k] = expected[k] == 1;
        }
        a.show = true;
        a.frame_shown = frame_from_bits(bits);
        r.time_known = true;
        r.reference_serial = starts;
        r.reference_utc_minute = shown;
    }
    a.frame_read = frame_from_bits(read);
}

// A2 in this minute's frame (or, where its pulse was in doubt, in the frames before).
bool leap_expected(Reception& r) {
    const SecondReading& a2 = reading_of(r, r.minute_start + 19);
    return (a2.seen && a2.pulse && a2.sure) ? a2.bit : r.leap_announced;
}

// The second at serial has been read: where the expected mark falls, it decides the minute.
void after_reading(Reception& r, int64_t serial) {
    if (r.mark == Reception::none) return;
    const SecondReading& s = reading_of(r, serial);
    const int64_t mark = r.minute_start + 59;
    const bool pulse = s.seen && s.pulse;
    if (serial == mark) {
        if (!pulse) return;  // the mark, where it belongs
        // A pulse in second 59: the leap second announced, or a mark missed.
        if (leap_expected(r) && r.next_start == r.minute_start + 60) {
            r.next_start = r.minute_start + 61;
        } else {
            r.mark_missed = true;
        }
    } else if (serial == mark + 1 && r.next_start == r.minute_start + 61 && pulse) {
        r.mark_missed = true;
    }
}

void begin_minute(Reception& r, int64_t k, ReceptionAnswer& a) {
    const int64_t frame_first = r.minute_start;
    a.minute_begins = true;
    if (!r.mark_missed) {
        if (r.mark == Reception::tentative) r.mark = Reception::confirmed;
        r.mark_misses = 0;
        judge_minute(r, frame_first, k, a);
        // The frame read during the minute of a leap second still carries A2; the leap is past.
        if (k == frame_first + 61) r.leap_announced = false;
    } else {
        r.mark_missed = false;
        ++r.mark_misses;
        if (r.mark == Reception::tentative || r.mark_misses >= 2) {
            r.mark = Reception::none;  // search the mark anew
            r.mark_misses = 0;
            return;
        }
    }
    r.minute_start = k;
    r.next_start = k + 60;
}

// A pulse-less second followed by a pulse, where no mark is expected: a new minute may begin.
void try_mark_at(Reception& r, int64_t k, ReceptionAnswer& a) {
    const SecondReading& gap = reading_of(r, k - 1);
    if (!gap.seen || gap.pulse || !gap.sure) return;
    if (r.mark == Reception::none) a.minute_found = true;
    r.mark = Reception::tentative;
    r.mark_misses = 0;
    r.mark_missed = false;
    r.minute_start = k;
    r.next_start = k + 60;
    // The frame before the first mark seen is shown at once if the rule lets it: alone, or as
    // the minute predicted when the mark was found again.
    a.minute_begins = true;
    judge_minute(r, k - 60, k, a);
    if (a.show) r.mark = Reception::confirmed;
}

void announce(Reception& r, int64_t k, bool pulse_now, ReceptionAnswer& a) {
    const bool read = k < r.read_up_to;
    const bool pulse = pulse_now || (read && reading_of(r, k).seen && reading_of(r, k).pulse);
    if (r.mark != Reception::none && k == r.next_start) {
        begin_minute(r, k, a);
    } else if (r.mark != Reception::confirmed && pulse) {
        try_mark_at(r, k, a);
    }
    if (r.mark == Reception::none) return;
    // The count of every second but the mark's (59, or 60 after a leap second).
    const int64_t second = k - r.minute_start;
    const bool leap_second = second == 59 && pulse && leap_expected(r);
    if (second >= 0 && (second <= 58 || leap_second)) {
        a.show_count = true;
        a.count = static_cast<uint8_t>(second);
    }
}

}  // namespace

void reception_reset(Reception& r) {
    r = Reception{};
}

ReceptionAnswer reception_feed(Reception& r, double at_ms, bool high) {
    ReceptionAnswer a;
    const bool rising =
        high && r.line.count > 0 &&
        !r.line
             .edges[static_cast<size_t>((r.line.next + LineHistory::size - 1) % LineHistory::size)]
             .high;
    line_history_add(r.line, at_ms, high);
    if (rising && phase_lock_rise(r.lock, at_ms)) {
        // Taken (or moved): number the seconds anew, and read again what the line still holds.
        const Reception keep = r;
        reception_reset(r);
        r.line = keep.line;
        r.lock = keep.lock;
        const int64_t now = phase_lock_second_at(r.lock, at_ms);
        const int64_t first = std::max(phase_lock_second_at(r.lock, r.line.first_ms), now - 70);
        r.read_up_to = first;
        r.announced_up_to = first;
        r.reading_started = true;
    }
    if (!r.lock.held) return a;

    // Read every second whose windows have passed.
    const int64_t readable = phase_lock_second_at(r.lock, at_ms - read_after_ms);
    while (r.read_up_to <= readable) {
        const int64_t n = r.read_up_to++;
        SecondReading s = read_second(r.line, phase_lock_place(r.lock, n));
        reading_of(r, n) = s;
        if (s.rise_ms >= 0) phase_lock_pulse(r.lock, n, s.rise_ms);
        after_reading(r, n);
    }

    // Announce every second that has begun: at a rise near its place, or once its place has
    // surely passed, a tick of the clock after it.
    const int64_t current = phase_lock_second_at(r.lock, at_ms + rise_window_ms);
    const bool rise_here =
        rising && std::fabs(at_ms - phase_lock_place(r.lock, current)) <= rise_window_ms;
    const int64_t passed = phase_lock_second_at(r.lock, at_ms - clock_tick_ms);
    const int64_t begun = rise_here ? std::max(current, passed) : passed;
    while (r.announced_up_to <= begun) {
        const int64_t k = r.announced_up_to++;
        // The pulse of a second not read yet: the line high now, or for most of the time since.
        const double since = phase_lock_place(r.lock, k) - rise_window_ms;
        const bool pulse_now =
            k == begun && (high || line_high_ms(r.line, since, at_ms) >= rise_window_ms);
        announce(r, k, pulse_now, a);
    }
    if (rise_here && r.mark != Reception::none && current >= r.minute_start) {
        const int64_t second = current - r.minute_start;
        if (second <= 58 || (second == 59 && leap_expected(r))) {
            a.rise_accepted = true;
            a.rise_second = static_cast<uint8_t>(second);
        }
    }
    a.leap_announced = r.leap_announced;
    if (r.mark != Reception::none) {
        a.ms_since_minute = at_ms - phase_lock_place(r.lock, r.minute_start);
        // A spike just before pulse 0 can begin the minute; it is shown once its place has
        // surely passed.
        a.minute_due = a.ms_since_minute >= clock_tick_ms;
    }
    return a;
}
