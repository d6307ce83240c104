// Any two minute frames shown in turn: the display must not crash or index outside its name
// tables, and the clock must be set only from a frame that keeps DCF77's rules and follows a
// frame that keeps them by exactly one minute, and then with that frame's time and date.
//
// Input: bytes 0-7 are the first frame, bit i (byte i / 8, bit i % 8) the pulse of second i; bits
// 59-63 are unused. Bytes 8-15, when present, are the second frame; otherwise the first frame is
// shown twice. Missing bytes count as 0.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sim/sim_pc.hpp"
#include "platform/sim/sim_run.hpp"
#include "timesignal/frame_guard.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

using Pulses = std::array<bool, 59>;

Pulses pulses_from(const uint8_t* data, size_t size, size_t from) {
    Pulses p{};
    for (size_t i = 0; i < p.size(); ++i) {
        const size_t byte = from + i / 8;
        p[i] = byte < size && (data[byte] >> (i % 8) & 1) != 0;
    }
    return p;
}

uint8_t group(const Pulses& p, size_t first, size_t count) {
    uint8_t v = 0;
    for (size_t i = 0; i < count; ++i) v = static_cast<uint8_t>(v | (p[first + i] ? 1u << i : 0u));
    return v;
}

// The record as the receiver's groups fill it.
FrameFields fields_from(const Pulses& p) {
    FrameFields f;
    f.start_bit = p[0];
    f.call_bit = p[15];
    f.announcement_bit = p[16];
    f.summer_time_bit = p[17];
    f.winter_time_bit = p[18];
    f.time_start_bit = p[20];
    f.minute_raw = group(p, 21, 7);
    f.minute_parity = p[28];
    f.hour_raw = group(p, 29, 6);
    f.hour_parity = p[35];
    f.day_raw = group(p, 36, 6);
    f.weekday_raw = group(p, 42, 3);
    f.month_raw = group(p, 45, 5);
    f.year_raw = group(p, 50, 8);
    f.date_parity = p[58];
    return f;
}

// DCF77's rules read straight from the pulses, without the receiver's record.
struct Reading {
    bool keeps_rules = false;  // start bit, S, one zone bit, parities, digits and ranges
    bool real_date = false;    // the day exists in that month of that year
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    int64_t utc_minute = 0;
};

bool even(const Pulses& p, size_t first, size_t last) {
    bool odd = false;
    for (size_t i = first; i <= last; ++i) odd ^= p[i];
    return !odd;
}

// A BCD number of units bits from first and tens bits after them; -1 when a digit exceeds 9.
int bcd(const Pulses& p, size_t first, size_t tens_bits) {
    const int units = group(p, first, 4);
    const int tens = group(p, first + 4, tens_bits);
    return units > 9 || tens > 9 ? -1 : tens * 10 + units;
}

Reading read(const Pulses& p) {
    Reading r;
    r.minute = bcd(p, 21, 3);
    r.hour = bcd(p, 29, 2);
    r.day = bcd(p, 36, 2);
    const int weekday = group(p, 42, 3);
    r.month = bcd(p, 45, 1);
    const int year = bcd(p, 50, 4);
    r.keeps_rules = !p[0] && p[20] && p[17] != p[18] && even(p, 21, 28) && even(p, 29, 35) &&
                    even(p, 36, 58) && r.minute >= 0 && r.minute <= 59 && r.hour >= 0 &&
                    r.hour <= 23 && r.day >= 1 && r.day <= 31 && weekday >= 1 && weekday <= 7 &&
                    r.month >= 1 && r.month <= 12 && year >= 0;
    if (!r.keeps_rules) return r;
    r.year = year + (year >= 80 ? 1900 : 2000);
    const std::chrono::year_month_day date{std::chrono::year{r.year},
                                           std::chrono::month{unsigned(r.month)},
                                           std::chrono::day{unsigned(r.day)}};
    r.real_date = date.ok();
    r.utc_minute = std::chrono::sys_days{date}.time_since_epoch().count() * 1440 +
                   int64_t{r.hour} * 60 + r.minute - (p[17] ? 120 : 60);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Pulses first = pulses_from(data, size, 0);
    const Pulses second = size > 8 ? pulses_from(data, size, 8) : first;
    const std::array<FrameFields, 2> shown = {fields_from(first), fields_from(second)};

    SimPc pc;
    pc.until = 10 * us_per_second;
    Zeitfang z;
    z.decoder.display_row = 5;
    size_t calls_after_first = 0;
    const SimOutcome outcome = run_on_sim(pc, [&z, &shown, &calls_after_first] {
        z.frame = shown[0];
        show_minute(z);
        calls_after_first = sim_pc().clock_log().size();
        z.frame = shown[1];
        show_minute(z);
    });
    check(outcome.kind == SimOutcome::exited && outcome.exit_code == 0);

    const Reading a = read(first);
    const Reading b = read(second);
    // The guard reads the rules as the pulses give them; whether it also knows the calendar is
    // left to the clock calls below.
    for (const auto& [fields, reading] : {std::pair{shown[0], a}, std::pair{shown[1], b}}) {
        const bool sound = frame_is_sound(fields);
        check(!sound || reading.keeps_rules);
        check(sound || !reading.keeps_rules || !reading.real_date);
        if (sound) check(frame_utc_minute(fields) == reading.utc_minute);
    }

    // No clock call for the first frame: there is none before it to follow.
    check(calls_after_first == 0);
    const std::vector<ClockCall>& log = pc.clock_log();
    // A day that no calendar has (30 February, 31 April) is no DCF77 frame either.
    const bool trusted = a.keeps_rules && a.real_date && b.keeps_rules && b.real_date &&
                         b.utc_minute == a.utc_minute + 1;
    if (!trusted) {
        check(log.empty());
        return 0;
    }
    check(log.size() == 2);
    check(log[0].kind == ClockCall::set_time && log[0].a == b.hour && log[0].b == b.minute &&
          log[0].c == 0 && log[0].d == 0 && log[0].accepted);
    check(log[1].kind == ClockCall::set_date && log[1].a == b.year && log[1].b == b.month &&
          log[1].c == b.day && log[1].accepted);
    return 0;
}
