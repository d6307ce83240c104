/*
 * Turns pcsim's argument list into one checked PcsimOptions value or a one-line refusal.
 * parse_pcsim_options gives take_options the specs from the pcsim_options table; for an option
 * read, the callback finds its table entry and runs its apply function, which writes into a shared
 * Reading. Then --help and --version return early, the program name is checked, and check_together
 * looks at combinations of options. The Reading is local to that call, so values stored before a
 * refusal go away with it. Times given in seconds become whole microseconds of virtual time on the
 * way.
 */
#include "pcsim/pcsim_options.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "calendar/civil_date.hpp"
#include "pc/dos_clock_rules.hpp"
#include "pc/pc_keys.hpp"
#include "platform/platform.hpp"
#include "textkit/cp437.hpp"
#include "textkit/option_table.hpp"
#include "textkit/printable_line.hpp"
#include "textkit/utf8.hpp"

// Plain text that nothing ties to the pcsim_options table: an option added or renamed there has to
// be changed here by hand.
const char* const pcsim_usage =
    "usage: pcsim [options] zeitfang|portblick [arguments of the program]\n"
    "  --headless              virtual screen; its 25 rows are printed when the run ends\n"
    "  --speed N|max           pace on a terminal: N virtual seconds per real second (1)\n"
    "  --start 'Y-M-D H:M:S[.f]'  German legal time at the start (now)\n"
    "  --start +S|-S           the host's clock plus S seconds at the start\n"
    "  --clock 'Y-M-D H:M:S[.f]'  what the PC's clock reads at the start (the start)\n"
    "  --until SECONDS         end the run after that much virtual time (exit 124)\n"
    "  --keys 'T=KEY,...'      keys typed T virtual seconds after the start\n"
    "  --receiver 1|2|none     the parallel port that carries the receiver module (1)\n"
    "  --seed N --jitter MS --spikes RATE --lose T,... --lose-per-hour N --stuck high|low@T\n"
    "  --fade T:DURATION:high|low,...  the line held at a level for DURATION s, then back\n"
    "  --burst T:DURATION:RATE,...     RATE more spikes a minute for DURATION s\n"
    "  --lie T:N:SHIFT,...     N frames from the minute at T tell their time moved by SHIFT\n"
    "                          (+N or -N with m, h, d or y), every parity kept\n"
    "  --flip T:BIT[:BIT...],...  those bits of the frame sent in the minute at T turned over\n"
    "  --leap-warning T:DURATION,...  A2 (bit 19) set in those minutes, with no leap second\n"
    "  --leap-second 'Y-M-D H:M'  a leap second at the end of that UTC minute\n"
    "  --clock-drift PPM       the PC's clock runs PPM millionths fast (negative: slow)\n"
    "  --invert                the module's output upside down: low during a pulse\n"
    "  --replay FILE [--replay-scale F]  the module's output follows a recorded edge list\n"
    "                          (--seed, --jitter, --spikes, --lose-per-hour, --fade and\n"
    "                          --burst add to it)\n"
    "  --record FILE           write the module's output of this run as an edge list\n"
    "  --stats                 at the end: pulses sent and read, timing, minutes, clock settings\n"
    "  --screen-log FILE       each settled change of a screen row: SECONDS ROW TEXT\n"
    "  --plot FILE.svg         the run as a picture: minutes, clock settings, pulses, spikes\n"
    "  --clock-log FILE --port-log FILE\n"
    "  --ntp-log FILE          every sample for a time daemon: SECONDS UTC OFFSET LEAP\n"
    "  --ntp-sock PATH --ntp-shm UNIT  samples to a real time daemon, paced to real time\n"
    "  --help, -h              this usage    --version  the version\n"
    "Each option once, as --name VALUE or --name=VALUE. More in pcsim(1).\n";

namespace {

// One spelling that --keys accepts. A nonzero scan yields two codes, 0 and then scan; with scan 0
// the key yields the single value in code.
struct NamedKey {
    const char* name;
    uint8_t scan;  // PC scan code; 0 for keys with a character
    uint8_t code;
};

// Keys without a character arrive as 0 and their scan code.
constexpr NamedKey named_keys[] = {
    {"ESC", 0, key_escape},
    {"ENTER", 0, 13},
    {"TAB", 0, 9},
    {"BACKSPACE", 0, 8},
    {"SPACE", 0, ' '},
    {"COMMA", 0, ','},
    {"F1", function_keys[0].plain, 0},
    {"F2", function_keys[1].plain, 0},
    {"F3", function_keys[2].plain, 0},
    {"F4", function_keys[3].plain, 0},
    {"F5", function_keys[4].plain, 0},
    {"F6", function_keys[5].plain, 0},
    {"F7", function_keys[6].plain, 0},
    {"F8", function_keys[7].plain, 0},
    {"F9", function_keys[8].plain, 0},
    {"F10", function_keys[9].plain, 0},
    {"F11", function_keys[10].plain, 0},
    {"F12", function_keys[11].plain, 0},
    {"UP", key_up.plain, 0},
    {"DOWN", key_down.plain, 0},
    {"LEFT", key_left.plain, 0},
    {"RIGHT", key_right.plain, 0},
    {"HOME", key_home.plain, 0},
    {"END", key_end.plain, 0},
    {"PGUP", key_page_up.plain, 0},
    {"PGDN", key_page_down.plain, 0},
    {"INS", key_insert.plain, 0},
    {"DEL", key_delete.plain, 0},
};

// strtod does the reading, so leading blanks and exponents pass: "1e3" is 1000. Success needs the
// whole text used up and a finite value, which turns away "5s", "inf" and "nan". out may be
// overwritten even when the answer is false, so callers must look at the result first.
bool parse_number(const std::string& text, double& out) {
    // Without this test empty text would pass as 0: strtod would leave end at the start, which is
    // also the end of the text.
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

bool parse_seconds(const std::string& text, VirtualTime& out) {
    double s = 0;
    if (!parse_number(text, s) || s < 0 || s > 1e9) return false;
    out = static_cast<VirtualTime>(std::llround(s * 1e6));
    return true;
}

// Gives at least one part and keeps empty ones: "a,,b" has three parts and "" has one. A trailing
// comma in an option's list therefore reaches the item parsers as an empty item, which they
// refuse.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(sep, from);
        // For the last part at is npos; npos - from is then at least the length of the rest, and
        // substr stops at the end of the text.
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// The items of a doctored signal's option: "A:B:C" items, comma-separated, each split at ':'
// into exactly `fields` parts; refused with the item that does not fit.
Result<std::vector<std::vector<std::string>>> signal_items(const std::string& option,
                                                           const std::string& v, size_t fields,
                                                           const std::string& form,
                                                           bool more_fields = false) {
    std::vector<std::vector<std::string>> items;
    for (const std::string& item : split(v, ',')) {
        std::vector<std::string> parts = split(item, ':');
        // With more_fields the count is only a minimum: --flip passes 2, so "60:20:21" with three
        // parts is accepted, while "60" is refused either way.
        if (parts.size() < fields || (!more_fields && parts.size() != fields)) {
            std::string why = option;
            why += ": '" + item + "' is not ";
            why += form;
            return refused(why);
        }
        items.push_back(std::move(parts));
    }
    return items;
}

// T:DURATION:high|low, ...
Result<void> parse_fades(const std::string& v, std::vector<Fade>& out) {
    const char* form = "T:DURATION:high|low (seconds)";
    const auto items = signal_items("--fade", v, 3, form);
    if (!items) return refused(items.refusal());
    for (const std::vector<std::string>& p : *items) {
        VirtualTime at = 0, length = 0;
        // The length is tested after rounding to microseconds, so a fade that would last no time
        // at all is refused here.
        if (!parse_seconds(p[0], at) || !parse_seconds(p[1], length) || length == 0 ||
            (p[2] != "high" && p[2] != "low")) {
            return refused("--fade: '" + p[0] + ":" + p[1] + ":" + p[2] + "' is not " + form);
        }
        // Stored as start and end, not as start and length: "10:2.5:low" becomes 10000000 to
        // 12500000 with false.
        out.push_back({at, at + length, p[2] == "high"});
    }
    return {};
}

// T:DURATION:RATE, ...
Result<void> parse_bursts(const std::string& v, std::vector<Burst>& out) {
    const char* form = "T:DURATION:RATE (seconds, spikes a minute up to 60000)";
    const auto items = signal_items("--burst", v, 3, form);
    if (!items) return refused(items.refusal());
    for (const std::vector<std::string>& p : *items) {
        VirtualTime at = 0, length = 0;
        double rate = 0;
        // A burst has to add something, so rate 0 is refused while 60000 itself is allowed. The
        // chain stops at the first part that cannot be read, so rate is compared only once it
        // holds a number.
        if (!parse_seconds(p[0], at) || !parse_seconds(p[1], length) || length == 0 ||
            !parse_number(p[2], rate) || rate <= 0 || rate > 60000) {
            return refused("--burst: '" + p[0] + ":" + p[1] + ":" + p[2] + "' is not " + form);
        }
        out.push_back({at, at + length, rate});
    }
    return {};
}

// T:N:SHIFT, ... with SHIFT +Nm, -Nh, +Nd, +Ny (minutes, hours, days, years).
Result<void> parse_lies(const std::string& v, std::vector<FrameLie>& out) {
    const char* form = "T:N:SHIFT (seconds, frames, +N or -N with m, h, d or y)";
    const auto items = signal_items("--lie", v, 3, form);
    if (!items) return refused(items.refusal());
    for (const std::vector<std::string>& p : *items) {
        FrameLie lie;
        const std::string& shift = p[2];
        uint64_t count = 0;
        int64_t amount = 0;
        const char* end = p[1].data() + p[1].size();
        // For an unsigned count from_chars accepts neither a sign nor blanks. It stops quietly at
        // the first other character, so at == end is what turns away "3x".
        const auto [at, ec] = std::from_chars(p[1].data(), end, count);
        const bool count_ok =
            !p[1].empty() && ec == std::errc() && at == end && count >= 1 && count <= 100000;
        // The shortest shift is a sign, one digit and a unit, as in "+5m". The length is tested
        // first, so shift[0] is read only when it exists.
        bool shift_ok = shift.size() >= 3 && (shift[0] == '+' || shift[0] == '-');
        if (shift_ok) {
            // s_end leaves the unit letter out, so "-90m" reads 90. Reading starts after the sign;
            // a second one, as in "+-5m", gives -5 and fails the test for at least 1.
            const char* s_end = shift.data() + shift.size() - 1;
            const auto [s_at, s_ec] = std::from_chars(shift.data() + 1, s_end, amount);
            shift_ok = s_ec == std::errc() && s_at == s_end && amount >= 1 && amount <= 1000000;
            // The sign is applied after the range check, which therefore looks at the magnitude
            // alone.
            if (shift[0] == '-') amount = -amount;
        }
        // back() must not be called on an empty string; the blank stands in and matches no unit.
        const char unit = shift.empty() ? ' ' : shift.back();
        if (!parse_seconds(p[0], lie.at) || !count_ok || !shift_ok ||
            (unit != 'm' && unit != 'h' && unit != 'd' && unit != 'y') ||
            (unit == 'y' && std::llabs(amount) > 99)) {
            return refused("--lie: '" + p[0] + ":" + p[1] + ":" + shift + "' is not " + form);
        }
        lie.count = static_cast<uint32_t>(count);
        // Years are kept apart because their length in minutes varies. The other units become
        // minutes: "+2h" gives 120 and "-1d" gives -1440.
        if (unit == 'y') {
            lie.shift_years = static_cast<int32_t>(amount);
        } else {
            lie.shift_minutes = amount * (unit == 'm' ? 1 : unit == 'h' ? 60 : 1440);
        }
        out.push_back(lie);
    }
    return {};
}

// T:BIT[:BIT...], ...
Result<void> parse_flips(const std::string& v, std::vector<FrameFlip>& out) {
    const char* form = "T:BIT[:BIT...] (seconds, bits 0 to 58)";
    const auto items = signal_items("--flip", v, 2, form, true);
    if (!items) return refused(items.refusal());
    for (const std::vector<std::string>& p : *items) {
        FrameFlip flip;
        bool ok = parse_seconds(p[0], flip.at);
        // The first part that does not read ends the loop. Its bit has been pushed by then, but
        // the refusal below discards the whole flip. "60:20:21" gives the time 60000000 and bits
        // 20 and 21; a bit named twice is kept twice.
        for (size_t i = 1; ok && i < p.size(); ++i) {
            unsigned bit = 0;
            const char* end = p[i].data() + p[i].size();
            const auto [at, ec] = std::from_chars(p[i].data(), end, bit);
            ok = !p[i].empty() && ec == std::errc() && at == end && bit <= 58;
            flip.bits.push_back(static_cast<uint8_t>(bit));
        }
        if (!ok) return refused(std::string("--flip: '") + v + "' is not " + form);
        out.push_back(flip);
    }
    return {};
}

// T:DURATION, ...
Result<void> parse_leap_warnings(const std::string& v, std::vector<FrameStretch>& out) {
    const char* form = "T:DURATION (seconds)";
    const auto items = signal_items("--leap-warning", v, 2, form);
    if (!items) return refused(items.refusal());
    for (const std::vector<std::string>& p : *items) {
        VirtualTime at = 0, length = 0;
        if (!parse_seconds(p[0], at) || !parse_seconds(p[1], length) || length == 0) {
            return refused("--leap-warning: '" + p[0] + ":" + p[1] + "' is not " + form);
        }
        // "3600:600" becomes the stretch from 3600000000 to 4200000000.
        out.push_back({at, at + length});
    }
    return {};
}

// One UTF-8 character, as its code page 437 byte; ASCII as it is.
std::optional<uint8_t> single_character(const std::string& s) {
    if (s.empty()) return std::nullopt;
    const Utf8Char c = utf8_front(s);
    // The first character has to be the whole string, so "ab" or a misspelt key name gives
    // nothing, and parse_keys reports it as unknown.
    if (!c.well_formed || c.length != s.size()) return std::nullopt;
    if (c.code_point < 0x80) return static_cast<uint8_t>(c.code_point);
    return cp437_from_unicode(c.code_point);
}

}  // namespace

// Reads from left to right and writes out and fraction only on success. "2024-3-5 7:05:09.25"
// gives whole 9 and fraction 0.25. Month, day, hour, minute and second may have one digit; the
// year needs four.
bool parse_date_time(const std::string& text, CivilTime& out, double& fraction) {
    // Fields of digits only (no sign, no blanks) between exactly these separators.
    size_t at = 0;
    // field and separator share the position at and move it forward, so they have to be called in
    // the order of the text. A field takes digits up to its maximum and leaves the next character
    // to the following call.
    auto field = [&](size_t min_digits, size_t max_digits, int& value) {
        size_t n = 0;
        value = 0;
        while (at < text.size() && n < max_digits && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at++] - '0');
            ++n;
        }
        return n >= min_digits;
    };
    // Steps past the character even when it does not match; that has no effect, because the
    // callers then return false at once.
    auto separator = [&](char c) { return at < text.size() && text[at++] == c; };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, whole = 0;
    if (!field(4, 4, y) || !separator('-') || !field(1, 2, mo) || !separator('-') ||
        !field(1, 2, d) || !separator(' ') || !field(1, 2, h) || !separator(':') ||
        !field(1, 2, mi)) {
        return false;
    }
    double s = 0;
    // The seconds may be left out: whole and s then stay 0, and so does the fraction.
    if (at < text.size()) {
        if (!separator(':') || !field(1, 2, whole)) return false;
        s = whole;
        if (at < text.size()) {
            // A point needs at least one digit after it, so "12:30:05." is refused.
            if (text[at] != '.' || at + 1 == text.size()) return false;
            double scale = 0.1;
            // Each digit counts a tenth of the one before: ".25" adds 2 * 0.1 and 5 * 0.01. This
            // loop runs to the end of the text, so anything trailing the digits is refused too.
            for (++at; at < text.size(); ++at, scale /= 10) {
                if (text[at] < '0' || text[at] > '9') return false;
                s += (text[at] - '0') * scale;
            }
        }
        // Catches 60 to 99, and also 59 followed by so many nines that the sum rounds up to 60.
        if (s >= 60) return false;
    }
    // The years a DOS date holds.
    if (mo < 1 || mo > 12 || d < 1 || y < 1980 || y > 2099 ||
        d > days_in_month(static_cast<uint16_t>(y), static_cast<uint16_t>(mo)) || h > 23 ||
        mi > 59) {
        // Month and year are tested before days_in_month is asked, so it gets a month from 1 to 12
        // and the casts lose nothing. 29 February passes in 2024 but not in 2023.
        return false;
    }
    out = {y, mo, d, h, mi, whole};
    // The cap keeps the fraction from rounding up to a full second when it is turned into
    // microseconds: 0.9999999 becomes 0.999999.
    fraction = std::min(s - whole, 0.999999);
    return true;
}

Result<void> parse_keys(const std::string& text, std::vector<ScriptedKey>& out) {
    for (const std::string& item : split(text, ',')) {
        // The first '=' divides the item, so "3==" types an equals sign at 3 seconds. A comma
        // cannot be written that way, since split has already cut there; it needs the name COMMA.
        const size_t eq = item.find('=');
        VirtualTime at = 0;
        if (eq == std::string::npos || !parse_seconds(item.substr(0, eq), at)) {
            return refused("--keys: '" + item + "' is not T=KEY");
        }
        const std::string name = item.substr(eq + 1);
        ScriptedKey key{at, {}};
        for (const NamedKey& k : named_keys) {
            if (name == k.name)
                key.codes = k.scan ? std::vector<uint8_t>{0, k.scan} : std::vector<uint8_t>{k.code};
        }
        // No codes yet means that no name matched. Names are compared exactly, so "esc" is not
        // found, and with three letters it is no single character either.
        if (key.codes.empty()) {
            const auto c = single_character(name);
            if (!c) {
                return refused("--keys: unknown key '" + name + "'");
            }
            key.codes = {*c};
        }
        out.push_back(key);
    }
    // Keys with the same time keep the order they were written in, so "1=a,1=b" types a before b.
    // The sort covers keys that were in out before this call as well.
    std::stable_sort(out.begin(), out.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.at < b.at; });
    return {};
}

namespace {

// The options as they are read: the options themselves, and what the checks after the last one
// need to know of how they were given.
struct Reading {
    PcsimOptions o;
    // Stays empty when no such option was given; check_together tests for that and quotes the name
    // in its refusal.
    std::string signal_option;  // the last option that shapes the transmitter's signal
    // Needed because a typed factor of 1 equals the default and could not be told from an absent
    // option.
    bool replay_scale_given = false;
};

// One option: what it takes, and how its value is read into the options (refused with one line).
struct PcsimOption {
    OptionSpec spec;
    // A plain function pointer, so the lambdas in the table can capture nothing and reach the
    // options through r alone.
    Result<void> (*apply)(Reading& r, const std::string& v);
};

// Both bounds are allowed values. number may be written before its range is checked, so callers
// have to pass a refusal on rather than carry on with the value.
Result<void> a_number(const std::string& v, double& number, double lo, double hi,
                      const std::string& refusal) {
    if (!parse_number(v, number) || number < lo || number > hi) return refused(refusal);
    return {};
}

Result<void> a_file(const std::string& v, std::string& into, const char* option) {
    // "--record=" would give an empty value, and PcsimOptions uses an empty path to mean that the
    // option was not given.
    if (v.empty()) return refused(std::string(option) + " needs a file name");
    into = v;
    return {};
}

Result<void> a_date_time(const std::string& v, const char* option, std::optional<CivilTime>& at,
                         std::optional<double>& fraction) {
    CivilTime t{};
    double f = 0;
    if (!parse_date_time(v, t, f)) {
        return refused(std::string(option) + ": '" + v +
                       "' is not YYYY-MM-DD HH:MM:SS[.fff] with a year from 1980 to 2099");
    }
    // The time and its fraction are set together and only after a full read, so one is present
    // exactly when the other is.
    at = t;
    fraction = f;
    return {};
}

Result<void> start(Reading& r, const std::string& v) {
    double number = 0;
    // A leading sign selects the offset form: "-3600" starts an hour behind the host's clock. No
    // date can be mistaken for it, since parse_date_time accepts only digits at the front.
    if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
        if (!parse_number(v, number) || std::fabs(number) > 1e9) {
            return refused("--start: '" + v + "' is not +SECONDS or -SECONDS");
        }
        r.o.start_ahead_s = number;
        return {};
    }
    if (Result<void> read = a_date_time(v, "--start", r.o.start, r.o.start_fraction_s); !read) {
        return read;
    }
    // The signal's two-digit year reads 80 to 99 as 1980 to 1999, the rest as 20xx.
    if (r.o.start->year > 2079) {
        return refused("--start: '" + v + "': the signal's two-digit year holds 1980 to 2079");
    }
    return {};
}

Result<void> speed(Reading& r, const std::string& v) {
    if (v == "max") {
        // 0 cannot be typed as a number, because the range below begins at 0.01; it is free to
        // mean "max".
        r.o.speed = 0;
        return {};
    }
    return a_number(v, r.o.speed, 0.01, 1e6,
                    "--speed: '" + v + "' is not a number from 0.01 to 1000000 or max");
}

Result<void> until(Reading& r, const std::string& v) {
    VirtualTime t = 0;
    if (!parse_seconds(v, t)) return refused("--until: '" + v + "' is not a number of seconds");
    // "--until 0" still counts as given, so the default for headless runs does not replace it.
    r.o.until = t;
    return {};
}

Result<void> receiver(Reading& r, const std::string& v) {
    if (v != "1" && v != "2" && v != "none") {
        return refused("--receiver: '" + v + "' is not 1, 2 or none");
    }
    // Only "1" or "2" is left for the subtraction, which yields the port number itself.
    r.o.receiver_port = v == "none" ? 0 : v[0] - '0';
    return {};
}

Result<void> seed(Reading& r, const std::string& v) {
    uint64_t seed = 0;
    const char* end = v.data() + v.size();
    // Read as an integer and not through parse_number, since a double cannot hold each 64-bit seed
    // exactly. A value too large shows up in ec, trailing text in at.
    const auto [at, ec] = std::from_chars(v.data(), end, seed);
    if (v.empty() || ec != std::errc() || at != end) {
        return refused("--seed: '" + v + "' is not a whole number from 0 to " +
                       std::to_string(UINT64_MAX));
    }
    r.o.reception.seed = seed;
    return {};
}

Result<void> lose(Reading& r, const std::string& v) {
    for (const std::string& t : split(v, ',')) {
        VirtualTime at = 0;
        if (!parse_seconds(t, at)) return refused("--lose: '" + t + "' is not a time in seconds");
        r.o.reception.lose.push_back(at);
    }
    r.signal_option = "--lose";
    return {};
}

Result<void> stuck(Reading& r, const std::string& v) {
    const size_t at = v.find('@');
    const std::string level = v.substr(0, at);
    VirtualTime when = 0;
    // The missing '@' has to be tested first: npos + 1 wraps to 0, and the whole text would then
    // be read as the time.
    if (at == std::string::npos || (level != "high" && level != "low") ||
        !parse_seconds(v.substr(at + 1), when)) {
        return refused("--stuck: '" + v + "' is not high@T or low@T");
    }
    r.o.reception.stuck_level = level == "high";
    r.o.reception.stuck_at = when;
    r.signal_option = "--stuck";
    return {};
}

Result<void> leap_second(Reading& r, const std::string& v) {
    CivilTime t{};
    double fraction = 0;
    // Seconds may be written if they are zero, so "23:59:00" passes as well as "23:59".
    if (!parse_date_time(v, t, fraction) || t.second != 0 || fraction != 0) {
        return refused("--leap-second: '" + v + "' is not YYYY-MM-DD HH:MM (UTC)");
    }
    // The start of that minute in Unix seconds: 2016-12-31 23:59 is 17166 * 86400 + 23 * 3600 + 59
    // * 60 = 1483228740, one minute before the new year.
    r.o.leap_second_minute = days_from_civil(t.year, t.month, t.day) * 86400 +
                             int64_t{t.hour} * 3600 + int64_t{t.minute} * 60;
    r.signal_option = "--leap-second";
    return {};
}

Result<void> ntp_shm(Reading& r, const std::string& v) {
    double number = 0;
    // The unit is read as a double, so "2.0" is accepted as 2; the floor test turns away 2.5, and
    // the range makes the cast to int exact.
    if (!parse_number(v, number) || number < 0 || number > 255 || number != std::floor(number)) {
        return refused("--ntp-shm: '" + v + "' is not a unit from 0 to 255");
    }
    r.o.ntp_shm = static_cast<int>(number);
    return {};
}

// In the order of the usage.
constexpr PcsimOption pcsim_options[] = {
    {{"--headless", false},
     [](Reading& r, const std::string&) -> Result<void> {
         // The return type of these lambdas is spelled out because a bare {} gives the language
         // nothing to deduce it from.
         r.o.headless = true;
         return {};
     }},
    {{"--speed", true}, speed},
    {{"--start", true}, start},
    {{"--clock", true},
     [](Reading& r, const std::string& v) {
         return a_date_time(v, "--clock", r.o.clock, r.o.clock_fraction_s);
     }},
    {{"--until", true}, until},
    {{"--keys", true}, [](Reading& r, const std::string& v) { return parse_keys(v, r.o.keys); }},
    {{"--receiver", true}, receiver},
    {{"--seed", true}, seed},
    {{"--jitter", true},
     [](Reading& r, const std::string& v) {
         return a_number(v, r.o.reception.jitter_ms, 0, 90,
                         "--jitter: '" + v + "' is not a number of milliseconds from 0 to 90");
     }},
    {{"--spikes", true},
     [](Reading& r, const std::string& v) {
         return a_number(v, r.o.reception.spikes_per_minute, 0, 6000,
                         "--spikes: '" + v + "' is not a rate per minute from 0 to 6000");
     }},
    {{"--lose", true}, lose},
    {{"--lose-per-hour", true},
     [](Reading& r, const std::string& v) {
         return a_number(v, r.o.reception.losses_per_hour, 0, 3600,
                         "--lose-per-hour: '" + v + "' is not a rate from 0 to 3600");
     }},
    {{"--stuck", true}, stuck},
    // A fade and a burst act on a replay as well; the frames' options shape the transmitter's.
    {{"--fade", true},
     [](Reading& r, const std::string& v) { return parse_fades(v, r.o.reception.fades); }},
    {{"--burst", true},
     [](Reading& r, const std::string& v) { return parse_bursts(v, r.o.reception.bursts); }},
    {{"--lie", true},
     [](Reading& r, const std::string& v) {
         // Set before the value is parsed; if parsing is refused, the whole Reading is dropped and
         // the name has no effect.
         r.signal_option = "--lie";
         return parse_lies(v, r.o.reception.lies);
     }},
    {{"--flip", true},
     [](Reading& r, const std::string& v) {
         r.signal_option = "--flip";
         return parse_flips(v, r.o.reception.flips);
     }},
    {{"--leap-warning", true},
     [](Reading& r, const std::string& v) {
         r.signal_option = "--leap-warning";
         return parse_leap_warnings(v, r.o.reception.leap_warnings);
     }},
    {{"--leap-second", true}, leap_second},
    {{"--clock-drift", true},
     [](Reading& r, const std::string& v) {
         return a_number(v, r.o.clock_drift_ppm, -10000, 10000,
                         "--clock-drift: '" + v + "' is not a number of ppm from -10000 to 10000");
     }},
    {{"--invert", false},
     [](Reading& r, const std::string&) -> Result<void> {
         r.o.invert = true;
         return {};
     }},
    {{"--replay", true},
     [](Reading& r, const std::string& v) { return a_file(v, r.o.replay, "--replay"); }},
    {{"--replay-scale", true},
     [](Reading& r, const std::string& v) {
         r.replay_scale_given = true;
         return a_number(v, r.o.replay_scale, 0.5, 2,
                         "--replay-scale: '" + v + "' is not a factor from 0.5 to 2");
     }},
    {{"--record", true},
     [](Reading& r, const std::string& v) { return a_file(v, r.o.record, "--record"); }},
    {{"--stats", false},
     [](Reading& r, const std::string&) -> Result<void> {
         r.o.stats = true;
         return {};
     }},
    {{"--screen-log", true},
     [](Reading& r, const std::string& v) { return a_file(v, r.o.screen_log, "--screen-log"); }},
    {{"--plot", true},
     [](Reading& r, const std::string& v) { return a_file(v, r.o.plot, "--plot"); }},
    {{"--clock-log", true},
     [](Reading& r, const std::string& v) { return a_file(v, r.o.clock_log, "--clock-log"); }},
    {{"--port-log", true},
     [](Reading& r, const std::string& v) { return a_file(v, r.o.port_log, "--port-log"); }},
    {{"--ntp-log", true},
     [](Reading& r, const std::string& v) { return a_file(v, r.o.ntp_log, "--ntp-log"); }},
    {{"--ntp-sock", true},
     [](Reading& r, const std::string& v) -> Result<void> {
         // feeds_a_daemon takes an empty path to mean that no socket was asked for, so an empty
         // value must not get through.
         if (v.empty()) return refused("--ntp-sock needs a path");
         r.o.ntp_sock = v;
         return {};
     }},
    {{"--ntp-shm", true}, ntp_shm},
    {{"--help", false},
     [](Reading& r, const std::string&) -> Result<void> {
         r.o.help = true;
         return {};
     }},
    {{"--version", false},
     [](Reading& r, const std::string&) -> Result<void> {
         r.o.version = true;
         return {};
     }},
};

// Filled by position: the order has to match the members of OptionTexts, and swapped strings would
// still compile.
constexpr OptionTexts pcsim_texts{
    "unknown option {}",
    "{} takes no value",
    "{} needs a value",
    "{} may be given only once",
};

// What the options ask for together: checked once all are read.
Result<void> check_together(const Reading& r) {
    const PcsimOptions& o = r.o;
    // Noise (--seed, --jitter, --spikes, --lose-per-hour) is added to a replay as well; the other
    // signal options have nothing to work on there.
    if (!o.replay.empty() && !r.signal_option.empty()) {
        return refused(r.signal_option +
                       " shapes the transmitter's signal, which --replay replaces");
    }
    if (r.replay_scale_given && o.replay.empty()) return refused("--replay-scale needs --replay");
    if (!o.replay.empty()) {
        // Writing the recording would destroy the file being replayed.
        for (const std::string* out :
             {&o.record, &o.clock_log, &o.port_log, &o.screen_log, &o.ntp_log, &o.plot}) {
            if (out->empty()) continue;
            std::error_code ec;
            auto plain = [&ec](const std::string& path) {
                // Works on the text of the path, so "./run.txt" and "run.txt" compare equal
                // without the file having to exist.
                return std::filesystem::absolute(path, ec).lexically_normal();
            };
            // equivalent asks the file system and so finds the same file behind a link, which the
            // text alone would miss. With ec it returns false for an output that does not exist
            // yet instead of throwing.
            const bool same =
                plain(*out) == plain(o.replay) || std::filesystem::equivalent(*out, o.replay, ec);
            if (same) return refused("'" + *out + "' is the file --replay reads");
        }
    }
    // A daemon lives in real time: its samples must come at one virtual second a second.
    if (o.feeds_a_daemon() && o.speed != 1) {
        return refused("--ntp-sock and --ntp-shm need --speed 1: the daemon lives in real time");
    }
    return {};
}

}  // namespace

Result<PcsimOptions> parse_pcsim_options(const std::vector<std::string>& args) {
    Reading r;
    // The short form of --help, as the first word only.
    if (!args.empty() && args[0] == "-h") {
        r.o.help = true;
        return r.o;
    }
    // Built from the same table that the callback searches, so a new entry there is both
    // recognised and applied.
    std::vector<OptionSpec> table;
    for (const PcsimOption& option : pcsim_options) table.push_back(option.spec);
    const Result<size_t> taken = take_options(args, 0, table, pcsim_texts,
                                              [&r](std::string_view name, const std::string& v) {
                                                  for (const PcsimOption& option : pcsim_options) {
                                                      if (option.spec.name == name)
                                                          return option.apply(r, v);
                                                  }
                                                  // Reached only for a name that is not in the table.
                                                  return Result<void>{};
                                              });
    // The message quotes what was typed: a control character in it (a newline, an escape)
    // would break the one line or act on the terminal.
    if (!taken) return refused(printable_line(taken.refusal()));
    // Comes before the checks of the program name and of combinations, so "pcsim --help" works
    // without naming a program. A refusal from take_options still goes first.
    if (r.o.help || r.o.version) return r.o;
    // The index of the first word that is not an option, taken as the program's name; it equals
    // args.size() when there is none.
    const size_t i = *taken;
    if (i == args.size()) return refused("no program named: zeitfang or portblick");
    if (args[i] != "zeitfang" && args[i] != "portblick") {
        return refused(printable_line("unknown program '" + args[i] + "'"));
    }
    if (const Result<void> together = check_together(r); !together) {
        return refused(printable_line(together.refusal()));
    }
    r.o.program = args[i] == "zeitfang" ? Program::zeitfang : Program::portblick;
    // The words after the program's name are handed on unread, so one that looks like a pcsim
    // option belongs to the program.
    r.o.program_arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    // A headless run has nobody at the keyboard to end it, so without --until it stops after 600
    // virtual seconds. On a terminal until stays unset.
    if (r.o.headless && !r.o.until) r.o.until = 600 * us_per_second;
    return r.o;
}
