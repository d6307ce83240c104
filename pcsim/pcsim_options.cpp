/*
 * Turns the command line of pcsim into a PcsimOptions value, or refuses it with a message that
 * quotes what was typed. parse_pcsim_options walks the arguments up to the program's name, checks
 * each value's form and range on the spot, and leaves the rules between options to the end,
 * because options may come in any order. The small parsers in the unnamed namespace do the shared
 * work: numbers, seconds, lists and single characters. parse_keys and parse_date_time build on
 * them or stand alone, and are declared in the header for other callers too.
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
#include "textkit/printable_line.hpp"
#include "textkit/utf8.hpp"

// The values in brackets after --speed and --receiver are their defaults, and they match the
// initialisers in PcsimOptions. Nothing ties the two together, so change them in both places, and
// likewise the ranges and names that the parser below accepts.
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
    "  --leap-second 'Y-M-D H:M'  a leap second at the end of that UTC minute\n"
    "  --clock-drift PPM       the PC's clock runs PPM millionths fast (negative: slow)\n"
    "  --invert                the module's output upside down: low during a pulse\n"
    "  --replay FILE [--replay-scale F]  the module's output follows a recorded edge list\n"
    "                          (--seed, --jitter, --spikes, --lose-per-hour add to it)\n"
    "  --record FILE           write the module's output of this run as an edge list\n"
    "  --stats                 at the end: pulses sent and read, timing, minutes, clock settings\n"
    "  --screen-log FILE       each settled change of a screen row: SECONDS ROW TEXT\n"
    "  --plot FILE.svg         the run as a picture: minutes, clock settings, pulses, spikes\n"
    "  --clock-log FILE --port-log FILE\n"
    "  --ntp-log FILE          every sample for a time daemon: SECONDS UTC OFFSET LEAP\n"
    "  --ntp-sock PATH --ntp-shm UNIT  samples to a real time daemon, paced to real time\n";

namespace {

// One key that --keys accepts by name. parse_keys compares the name exactly, capitals included:
// "esc" matches no entry and, being three characters long, is refused.
struct NamedKey {
    const char* name;
    // A scan code other than 0 wins over code: the key then arrives as two bytes, 0 and the scan
    // code.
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

// Succeeds only if strtod consumes the whole text, so "5s" fails at the s. An overflowing number
// comes back as infinity and fails the isfinite test, as do "inf" and "nan". A leading sign is
// accepted, which --start +S relies on. Check the result before using out, since a failed parse
// may have written to it.
bool parse_number(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(out);
}

// Seconds become whole microseconds, rounded to the nearest: "1.5" gives 1500000. The limit of 1e9
// seconds keeps the product at 1e15, well inside 64 bits. On failure out keeps its old value.
bool parse_seconds(const std::string& text, VirtualTime& out) {
    double s = 0;
    if (!parse_number(text, s) || s < 0 || s > 1e9) return false;
    out = static_cast<VirtualTime>(std::llround(s * 1e6));
    return true;
}

// Yields one part more than there are separators, and empty parts are kept: "a,,b" gives three
// parts and an empty text gives one empty part. The callers therefore see a stray comma as an item
// that does not parse, and refuse it.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find(sep, from);
        // When no separator is left, at is npos and the length asked for reaches past the end;
        // substr cuts it to the rest of the text.
        parts.push_back(text.substr(from, at - from));
        if (at == std::string::npos) return parts;
        from = at + 1;
    }
}

// One UTF-8 character, as its code page 437 byte; ASCII as it is.
std::optional<uint8_t> single_character(const std::string& s) {
    if (s.empty()) return std::nullopt;
    // The first character must be well formed and fill the whole string, so "ab" yields nothing,
    // while one character of several bytes can pass.
    const Utf8Char c = utf8_front(s);
    if (!c.well_formed || c.length != s.size()) return std::nullopt;
    if (c.code_point < 0x80) return static_cast<uint8_t>(c.code_point);
    return cp437_from_unicode(c.code_point);
}

}  // namespace

// Reads from left to right with one shared position, at, which field and separator move forward.
// out and fraction are written only after every check has passed, so a refused text leaves both
// untouched.
bool parse_date_time(const std::string& text, CivilTime& out, double& fraction) {
    // Fields of digits only (no sign, no blanks) between exactly these separators.
    size_t at = 0;
    auto field = [&](size_t min_digits, size_t max_digits, int& value) {
        size_t n = 0;
        value = 0;
        // Stops at max_digits even if more digits follow. The surplus digit then meets the next
        // separator test and fails there: in "19999-01-01" the fifth digit stands where '-' is
        // expected.
        while (at < text.size() && n < max_digits && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at++] - '0');
            ++n;
        }
        return n >= min_digits;
    };
    // Moves on even when the character does not match. That does no harm, because a mismatch ends
    // the parse at once.
    auto separator = [&](char c) { return at < text.size() && text[at++] == c; };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, whole = 0;
    if (!field(4, 4, y) || !separator('-') || !field(1, 2, mo) || !separator('-') ||
        !field(1, 2, d) || !separator(' ') || !field(1, 2, h) || !separator(':') ||
        !field(1, 2, mi)) {
        return false;
    }
    double s = 0;
    // The text may end after the minutes; seconds and fraction are then 0.
    if (at < text.size()) {
        if (!separator(':') || !field(1, 2, whole)) return false;
        s = whole;
        if (at < text.size()) {
            // A point needs at least one digit after it, so "12:00:05." is refused.
            if (text[at] != '.' || at + 1 == text.size()) return false;
            double scale = 0.1;
            // Each digit adds a tenth of the weight of the one before: ".25" adds 0.2 and then
            // 0.05.
            for (++at; at < text.size(); ++at, scale /= 10) {
                if (text[at] < '0' || text[at] > '9') return false;
                s += (text[at] - '0') * scale;
            }
        }
        // Second 60 is refused, so a leap second cannot be written as a time.
        if (s >= 60) return false;
    }
    // The years a DOS date holds.
    if (mo < 1 || mo > 12 || d < 1 || y < 1980 || y > 2099 ||
        d > days_in_month(static_cast<uint16_t>(y), static_cast<uint16_t>(mo)) || h > 23 ||
        mi > 59) {
        return false;
    }
    // The whole seconds go into the time and only the rest into fraction: 30.25 gives second 30
    // and 0.25. With many nines the sum can round up to the next whole second; the cap keeps the
    // fraction below one even then, in whole microseconds too.
    out = {y, mo, d, h, mi, whole};
    fraction = std::min(s - whole, 0.999999);
    return true;
}

// Items are appended one by one, so after a refusal out may already hold the keys that came before
// the bad one.
Result<void> parse_keys(const std::string& text, std::vector<ScriptedKey>& out) {
    for (const std::string& item : split(text, ',')) {
        // The first '=' divides the item, so "5==" types an equals sign at second 5. A comma
        // divides items and cannot be typed as itself, which is why the name COMMA exists.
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
        // No name matched, so the text must be a single character. An empty name ends here as well
        // and is refused.
        if (key.codes.empty()) {
            const auto c = single_character(name);
            if (!c) {
                return refused("--keys: unknown key '" + name + "'");
            }
            key.codes = {*c};
        }
        out.push_back(key);
    }
    // Sorts the whole list, including keys from earlier calls. The sort is stable so that keys
    // with equal times keep the order in which they were given: "3=A,1=B,3=C" becomes B, A, C.
    std::stable_sort(out.begin(), out.end(),
                     [](const ScriptedKey& a, const ScriptedKey& b) { return a.at < b.at; });
    return {};
}

Result<PcsimOptions> parse_pcsim_options(const std::vector<std::string>& args) {
    PcsimOptions o;
    std::string signal_option;  // the last option that shapes the transmitter's signal
    // Noise (--seed, --jitter, --spikes, --lose-per-hour) is added to a replay as well; the other
    // signal options have nothing to work on there.
    bool replay_scale_given = false;
    // The message quotes what was typed: a control character in it (a newline, an escape)
    // would break the one line or act on the terminal.
    auto fail = [](const std::string& message) { return refused(printable_line(message)); };
    size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The first program name that is not the value of an option ends pcsim's own options. What
        // follows it belongs to the program, even if it looks like an option of pcsim.
        if (a == "zeitfang" || a == "portblick") break;
        if (a == "--headless") {
            o.headless = true;
            continue;
        }
        if (a == "--stats") {
            o.stats = true;
            continue;
        }
        if (a == "--invert") {
            o.invert = true;
            continue;
        }
        if (a.rfind("--", 0) != 0) return fail("unknown program '" + a + "'");
        if (i + 1 >= args.size()) return fail(a + " needs a value");
        // The next argument is the value whatever it looks like: "--record zeitfang" names a file,
        // not the program. The step of i here and the one in the loop head together skip both
        // arguments.
        const std::string& v = args[++i];
        double number = 0;
        if (a == "--speed") {
            if (v == "max") {
                // 0 stands for "as fast as possible" and is reached only through max; a typed 0
                // falls below the lower limit and is refused.
                o.speed = 0;
            } else if (!parse_number(v, number) || number < 0.01 || number > 1e6) {
                return fail("--speed: '" + v + "' is not a number from 0.01 to 1000000 or max");
            } else {
                o.speed = number;
            }
        } else if (a == "--start" && !v.empty() && (v[0] == '+' || v[0] == '-')) {
            if (!parse_number(v, number) || std::fabs(number) > 1e9) {
                return fail("--start: '" + v + "' is not +SECONDS or -SECONDS");
            }
            // Each form of --start clears the other's value, so of start and start_ahead_s only
            // the one given last is set. A leading sign tells them apart, as a date must begin
            // with a digit.
            o.start.reset();
            o.start_ahead_s = number;
        } else if (a == "--start" || a == "--clock") {
            CivilTime t{};
            double fraction = 0;
            if (!parse_date_time(v, t, fraction)) {
                std::string why = a;
                why +=
                    ": '" + v + "' is not YYYY-MM-DD HH:MM:SS[.fff] with a year from 1980 to 2099";
                return fail(why);
            }
            // The signal's two-digit year reads 80 to 99 as 1980 to 1999, the rest as 20xx.
            if (a == "--start" && t.year > 2079) {
                return fail("--start: '" + v + "': the signal's two-digit year holds 1980 to 2079");
            }
            (a == "--start" ? o.start : o.clock) = t;
            if (a == "--start") o.start_ahead_s.reset();
            (a == "--start" ? o.start_fraction_s : o.clock_fraction_s) = fraction;
        } else if (a == "--until") {
            VirtualTime t = 0;
            if (!parse_seconds(v, t))
                return fail("--until: '" + v + "' is not a number of seconds");
            o.until = t;
        } else if (a == "--keys") {
            // A repeated --keys adds to the keys already there; parse_keys sorts them all
            // together.
            if (const Result<void> keys = parse_keys(v, o.keys); !keys) return fail(keys.refusal());
        } else if (a == "--receiver") {
            if (v == "1") {
                o.receiver_port = 1;
            } else if (v == "2") {
                o.receiver_port = 2;
            } else if (v == "none") {
                o.receiver_port = 0;
            } else {
                return fail("--receiver: '" + v + "' is not 1, 2 or none");
            }
        } else if (a == "--seed") {
            uint64_t seed = 0;
            const char* end = v.data() + v.size();
            // from_chars instead of parse_number, because a double cannot hold every 64-bit seed
            // exactly. It takes no sign and no blanks, and reports a number that is too large
            // through ec.
            const auto [at, ec] = std::from_chars(v.data(), end, seed);
            if (v.empty() || ec != std::errc() || at != end) {
                return fail("--seed: '" + v + "' is not a whole number from 0 to " +
                            std::to_string(UINT64_MAX));
            }
            o.reception.seed = seed;
        } else if (a == "--jitter") {
            if (!parse_number(v, number) || number < 0 || number > 90) {
                return fail("--jitter: '" + v + "' is not a number of milliseconds from 0 to 90");
            }
            o.reception.jitter_ms = number;
        } else if (a == "--spikes") {
            if (!parse_number(v, number) || number < 0 || number > 6000) {
                return fail("--spikes: '" + v + "' is not a rate per minute from 0 to 6000");
            }
            o.reception.spikes_per_minute = number;
        } else if (a == "--lose") {
            for (const std::string& t : split(v, ',')) {
                VirtualTime at = 0;
                if (!parse_seconds(t, at))
                    return fail("--lose: '" + t + "' is not a time in seconds");
                // Times pile up over repeated --lose options, whereas most other options keep only
                // the last value.
                o.reception.lose.push_back(at);
            }
            signal_option = a;
        } else if (a == "--lose-per-hour") {
            if (!parse_number(v, number) || number < 0 || number > 3600) {
                return fail("--lose-per-hour: '" + v + "' is not a rate from 0 to 3600");
            }
            o.reception.losses_per_hour = number;
        } else if (a == "--stuck") {
            const size_t at = v.find('@');
            const std::string level = v.substr(0, at);
            VirtualTime when = 0;
            // The test for a missing '@' must come first: at would be npos, and at + 1 would wrap
            // to 0 and hand the whole value to parse_seconds.
            if (at == std::string::npos || (level != "high" && level != "low") ||
                !parse_seconds(v.substr(at + 1), when)) {
                return fail("--stuck: '" + v + "' is not high@T or low@T");
            }
            o.reception.stuck_level = level == "high";
            o.reception.stuck_at = when;
            signal_option = a;
        } else if (a == "--leap-second") {
            CivilTime t{};
            double fraction = 0;
            if (!parse_date_time(v, t, fraction) || t.second != 0 || fraction != 0) {
                return fail("--leap-second: '" + v + "' is not YYYY-MM-DD HH:MM (UTC)");
            }
            // The start of the named minute in Unix seconds: 2016-12-31 23:59 is day 17166, so
            // 17166 * 86400 + 23 * 3600 + 59 * 60 = 1483228740. int64_t keeps the sums out of
            // int's range limits.
            o.leap_second_minute = days_from_civil(t.year, t.month, t.day) * 86400 +
                                   int64_t{t.hour} * 3600 + int64_t{t.minute} * 60;
            signal_option = a;
        } else if (a == "--clock-drift") {
            if (!parse_number(v, number) || std::fabs(number) > 10000) {
                return fail("--clock-drift: '" + v +
                            "' is not a number of ppm from -10000 to 10000");
            }
            o.clock_drift_ppm = number;
        } else if (a == "--replay") {
            if (v.empty()) return fail("--replay needs a file name");
            o.replay = v;
        } else if (a == "--replay-scale") {
            if (!parse_number(v, number) || number < 0.5 || number > 2) {
                return fail("--replay-scale: '" + v + "' is not a factor from 0.5 to 2");
            }
            o.replay_scale = number;
            replay_scale_given = true;
        } else if (a == "--record" || a == "--clock-log" || a == "--port-log" ||
                   a == "--screen-log" || a == "--ntp-log" || a == "--plot") {
            if (v.empty()) return fail(a + " needs a file name");
            (a == "--record"       ? o.record
             : a == "--clock-log"  ? o.clock_log
             : a == "--screen-log" ? o.screen_log
             : a == "--ntp-log"    ? o.ntp_log
             : a == "--plot"       ? o.plot
                                   : o.port_log) = v;
        } else if (a == "--ntp-sock") {
            if (v.empty()) return fail("--ntp-sock needs a path");
            o.ntp_sock = v;
        } else if (a == "--ntp-shm") {
            // Range and wholeness are checked on the double, so the cast to int below is exact:
            // 2.5 is refused, not cut to 2.
            if (!parse_number(v, number) || number < 0 || number > 255 ||
                number != std::floor(number)) {
                return fail("--ntp-shm: '" + v + "' is not a unit from 0 to 255");
            }
            o.ntp_shm = static_cast<int>(number);
        } else {
            return fail("unknown option " + a);
        }
    }
    // The loop ran to the end without meeting a program name, which includes an empty command
    // line. From here on args[i] is one of the two names.
    if (i == args.size()) return fail("no program named: zeitfang or portblick");
    // Checked after the loop, since --replay may stand before or after the option it conflicts
    // with.
    if (!o.replay.empty() && !signal_option.empty()) {
        return fail(signal_option + " shapes the transmitter's signal, which --replay replaces");
    }
    if (replay_scale_given && o.replay.empty()) return fail("--replay-scale needs --replay");
    if (!o.replay.empty()) {
        // Writing the recording would destroy the file being replayed.
        for (const std::string* out :
             {&o.record, &o.clock_log, &o.port_log, &o.screen_log, &o.ntp_log, &o.plot}) {
            if (out->empty()) continue;
            std::error_code ec;
            auto plain = [&ec](const std::string& path) {
                return std::filesystem::absolute(path, ec).lexically_normal();
            };
            // Two tests, because each sees what the other may miss. The first compares the spelled
            // paths, so "logs/../run.txt" matches "run.txt"; equivalent asks the file system and
            // also finds a link to the same file. Errors go into ec and count as "not the same",
            // so an output file that does not exist yet passes.
            const bool same =
                plain(*out) == plain(o.replay) || std::filesystem::equivalent(*out, o.replay, ec);
            if (same) return fail("'" + *out + "' is the file --replay reads");
        }
    }
    o.program = args[i] == "zeitfang" ? Program::zeitfang : Program::portblick;
    o.program_arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    // A daemon lives in real time: its samples must come at one virtual second a second.
    if (o.feeds_a_daemon() && o.speed != 1) {
        return fail("--ntp-sock and --ntp-shm need --speed 1: the daemon lives in real time");
    }
    // Without --until a headless run gets a limit of 600 virtual seconds, so that it ends even if
    // the program never does.
    if (o.headless && !o.until) o.until = 600 * us_per_second;
    return o;
}
