// Any command line of pcsim, and any text for its date-time and key readers: they must not
// crash or reach undefined behaviour, and what they accept must be what a run can hold.
//
// Input: the first byte chooses the reader (0: parse_date_time, 1: parse_keys, else the whole
// command line); the rest is the text, or the words of the command line split at NUL bytes.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "pc/dos_clock_rules.hpp"
#include "pcsim/pcsim_options.hpp"

namespace {

void check_date_time(const CivilTime& t, double fraction) {
    check(t.year >= 1980 && t.year <= 2099);
    check(t.month >= 1 && t.month <= 12);
    check(t.day >= 1 &&
          t.day <= days_in_month(static_cast<uint16_t>(t.year), static_cast<uint16_t>(t.month)));
    check(t.hour >= 0 && t.hour <= 23 && t.minute >= 0 && t.minute <= 59);
    check(t.second >= 0 && t.second <= 59);
    check(fraction >= 0 && fraction < 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] == 0) {
        CivilTime t{};
        double fraction = 0;
        if (parse_date_time(text, t, fraction)) check_date_time(t, fraction);
        return 0;
    }
    if (data[0] == 1) {
        std::vector<ScriptedKey> keys;
        const Result<void> parsed = parse_keys(text, keys);
        if (parsed) {
            for (size_t i = 0; i < keys.size(); ++i) {
                check(keys[i].at >= 0 && keys[i].at <= 1'000'000'000LL * us_per_second);
                check(i == 0 || keys[i - 1].at <= keys[i].at);
                check(keys[i].codes.size() == 1 ||
                      (keys[i].codes.size() == 2 && keys[i].codes[0] == 0));
            }
        } else {
            check(!parsed.refusal().empty());
        }
        return 0;
    }
    const std::vector<std::string> args = words_at_nul(text);
    const Result<PcsimOptions> parsed = parse_pcsim_options(args);
    if (!parsed) {
        check(!parsed.refusal().empty() && parsed.refusal().find('\n') == std::string::npos);
        return 0;
    }
    const PcsimOptions& o = *parsed;
    check(o.speed == 0 || (o.speed >= 0.01 && o.speed <= 1e6));
    if (o.start) {
        check_date_time(*o.start, *o.start_fraction_s);
        check(o.start->year <= 2079);
    }
    if (o.clock) check_date_time(*o.clock, *o.clock_fraction_s);
    if (o.until) check(*o.until >= 0 && *o.until <= 1'000'000'000LL * us_per_second);
    check(o.replay_scale >= 0.5 && o.replay_scale <= 2);
    check(o.reception.jitter_ms >= 0 && o.reception.jitter_ms <= 90);
    for (const VirtualTime t : o.reception.lose) check(t >= 0);
    // Every stretch of a doctored signal has a length; a lie tells at least one frame, a flip
    // turns bits of the frame.
    for (const Fade& f : o.reception.fades) check(f.from >= 0 && f.to > f.from);
    for (const Burst& b : o.reception.bursts) {
        check(b.from >= 0 && b.to > b.from && b.spikes_per_minute > 0 &&
              b.spikes_per_minute <= 60000);
    }
    for (const FrameLie& l : o.reception.lies) {
        check(l.at >= 0 && l.count >= 1 && (l.shift_minutes != 0 || l.shift_years != 0));
    }
    for (const FrameFlip& f : o.reception.flips) {
        check(!f.bits.empty());
        for (const uint8_t bit : f.bits) check(bit <= 58);
    }
    for (const FrameStretch& w : o.reception.leap_warnings) check(w.from >= 0 && w.to > w.from);
    if (!o.replay.empty()) {
        // A replay takes noise on top (jitter, spikes, losses at random), but nothing that
        // shapes the transmitter's own signal; and no output is the file it reads.
        check(o.reception.lose.empty() && !o.reception.stuck_level && !o.leap_second_minute);
        check(!o.reception.shapes_frames());
        for (const std::string* out :
             {&o.record, &o.port_log, &o.clock_log, &o.screen_log, &o.ntp_log, &o.plot}) {
            check(*out != o.replay);
        }
    }
    return 0;
}
