/*
 * Turns the text that names a line into a LineSpec, opens that line through the opener for its
 * kind, and words the German refusals when either step fails. The kind is settled by the parsing
 * alone, without touching the device, so a wrong kind shows only when the opener's first calls
 * fail. The parallel and serial openers then hand the errno back to line_refusal_text, which for a
 * missing permission asks line_group whom to name. Nothing is kept between calls.
 */
#include "lines/line_source.hpp"

#include <grp.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "textkit/errno_text.hpp"

namespace {

// Folds only A to Z, so the result does not depend on the locale. The length check comes first and
// keeps b[i] within bounds.
bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::optional<ModemLine> modem_line_named(std::string_view word) {
    if (equal_ignoring_case(word, "DCD")) return ModemLine::dcd;
    if (equal_ignoring_case(word, "CTS")) return ModemLine::cts;
    if (equal_ignoring_case(word, "DSR")) return ModemLine::dsr;
    if (equal_ignoring_case(word, "RI")) return ModemLine::ri;
    return std::nullopt;
}

// Decimal digits only, without sign or blanks. Ten characters give at most 9999999999, which
// cannot overflow the 64-bit sum, so the range check can wait until the end: 4294967295 passes,
// 4294967296 does not.
std::optional<uint32_t> line_number(std::string_view word) {
    if (word.empty() || word.size() > 10) return std::nullopt;
    uint64_t n = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<uint64_t>(c - '0');
    }
    if (n > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(n);
}

const char* kind_text(LineKind kind) {
    switch (kind) {
        case LineKind::parport:
            return "kein Parallelport (ppdev)";
        case LineKind::serial:
            return "keine serielle Schnittstelle mit Modemleitungen";
        case LineKind::gpio:
            return "kein GPIO-Chip";
    }
    return "";
}

// line_kind_named finds only what stands here, so a new kind has to be added to this list as well
// as to the switches.
constexpr LineKind kinds[] = {LineKind::parport, LineKind::serial, LineKind::gpio};

}  // namespace

const char* line_kind_name(LineKind kind) {
    switch (kind) {
        case LineKind::parport:
            return "parport";
        case LineKind::serial:
            return "serial";
        case LineKind::gpio:
            return "gpio";
    }
    return "";
}

std::optional<LineKind> line_kind_named(std::string_view name) {
    for (const LineKind kind : kinds) {
        if (name == line_kind_name(kind)) return kind;
    }
    return std::nullopt;
}

const char* line_bias_name(LineBias bias) {
    switch (bias) {
        case LineBias::pull_up:
            return "pull-up";
        case LineBias::pull_down:
            return "pull-down";
        case LineBias::disabled:
            return "bias-disabled";
        case LineBias::as_is:
            break;
    }
    return "";
}

// Works from the end of the text towards the path, shortening `rest` by one part at a time.
// "/dev/gpiochip0:17:pull-up:invert" loses "invert", then "pull-up"; "17" ends the loop and
// becomes the offset, and "/dev/gpiochip0" is left as the path. Only the last colon is looked at
// each time, so a path may contain colons itself.
Result<LineSpec> parse_line_spec(std::string_view text) {
    LineSpec spec;
    std::string_view rest = text;
    auto last_part = [&rest]() -> std::string_view {
        const size_t colon = rest.rfind(':');
        return colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    };
    auto drop_last_part = [&rest]() { rest = rest.substr(0, rest.rfind(':')); };

    // The words after the line, in either order: ":invert" and one bias.
    bool bias_given = false;
    while (rest.find(':') != std::string_view::npos) {
        const std::string_view word = last_part();
        std::optional<LineBias> bias;
        // as_is is left out because its name is empty and would match the empty word after a
        // trailing colon.
        for (const LineBias b : {LineBias::pull_up, LineBias::pull_down, LineBias::disabled}) {
            if (equal_ignoring_case(word, line_bias_name(b))) bias = b;
        }
        if (equal_ignoring_case(word, "invert") && !spec.invert) {
            spec.invert = true;
        } else if (bias) {
            if (bias_given) return refused("nur eine Vorspannung der Leitung, nicht zwei");
            spec.bias = *bias;
            bias_given = true;
        } else {
            // Neither word: this part is the line's name or number, or still belongs to the path.
            break;
        }
        drop_last_part();
    }
    const std::string_view line = last_part();
    // A last part that is no modem line and no number stays in the path, and the kind remains
    // parport, the default.
    if (rest.find(':') != std::string_view::npos) {
        if (const auto modem = modem_line_named(line)) {
            spec.kind = LineKind::serial;
            spec.modem = *modem;
            drop_last_part();
        } else if (const auto offset = line_number(line)) {
            spec.kind = LineKind::gpio;
            spec.offset = *offset;
            drop_last_part();
        } else if (!line.empty() && line.find('/') == std::string_view::npos &&
                   line.find_first_not_of("0123456789") == std::string_view::npos) {
            // Digits only, yet line_number gave nothing: the number is too long or above
            // 4294967295. Refusing here keeps it from being taken for part of a path.
            return refused("die Leitungsnummer " + std::string(line) + " ist zu groß");
        }
    }
    if (rest.empty()) {
        return refused(
            "es fehlt der Pfad des Geräts (/dev/parportN, /dev/ttyXXX:DCD, "
            "/dev/gpiochipN:NUMMER)");
    }
    // Can be checked only now, as the bias words are read before the part that tells the kind.
    if (bias_given && spec.kind != LineKind::gpio) {
        return refused(std::string(":") + line_bias_name(spec.bias) +
                       " gibt es nur an einer GPIO-Leitung (/dev/gpiochipN:NUMMER)");
    }
    spec.path = std::string(rest);
    return spec;
}

// stat follows links, so a link to the device gives the group of the device itself. Group 0 is
// passed over, as is a group lacking either read or write; these, a failed stat and a group id
// without a name all lead to the fixed name for the kind.
std::string line_group(const LineSpec& spec) {
    struct stat st {};
    if (::stat(spec.path.c_str(), &st) == 0 && st.st_gid != 0 &&
        (st.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP)) {
        if (const group* g = getgrgid(st.st_gid)) return g->gr_name;
    }
    switch (spec.kind) {
        case LineKind::parport:
            return "lp";
        case LineKind::serial:
            return "dialout";
        case LineKind::gpio:
            return "gpio";
    }
    return "";
}

// `error` is a copy of errno taken by the caller, so the stat and group lookup in line_group
// cannot change what is reported at the end.
std::string line_refusal_text(const LineSpec& spec, const char* call, int error) {
    std::string why;
    switch (error) {
        case ENOENT:
            why = "das Gerät gibt es nicht";
            break;
        case EACCES:
        case EPERM:
            why = "keine Berechtigung; Zugriff gibt die Gruppe " + line_group(spec) +
                  " (Mitglied werden, dann neu anmelden)";
            break;
        case EBUSY:
            why = "belegt: ein anderes Programm oder ein Treiber hat das Gerät";
            break;
        case ENXIO:
        case ENODEV:
            why = spec.kind == LineKind::parport
                      ? "der Port ist nicht vorhanden oder von einem anderen Treiber belegt"
                      : "das Gerät ist nicht vorhanden";
            break;
        case EINVAL:
            // A pseudo-terminal answers TIOCMGET so on older kernels: it has no modem lines.
            why = spec.kind == LineKind::serial ? kind_text(spec.kind) : errno_words(error);
            break;
        case ENOTTY:
            why = kind_text(spec.kind);
            // A path given without a line is parsed as a parallel port, so a plain "/dev/ttyS0"
            // ends up here when it does not know the ppdev calls. The hint shows how to name the
            // line.
            if (spec.kind == LineKind::parport) {
                why +=
                    "; eine serielle Schnittstelle wird als PFAD:DCD, CTS, DSR oder RI "
                    "angegeben, eine GPIO-Leitung als PFAD:NUMMER";
            }
            break;
        default:
            why = errno_words(error);
            break;
    }
    return why + " (" + call + ": " + errno_name(error) + ")";
}

Result<std::unique_ptr<LineSource>> open_line_source(const LineSpec& spec, DeviceCalls& calls) {
    switch (spec.kind) {
        case LineKind::parport:
            return open_parport_line(spec, calls);
        case LineKind::serial:
            return open_serial_line(spec, calls);
        case LineKind::gpio:
            return open_gpio_line(spec, calls);
    }
    // Reached only with a value outside the enumeration, as each kind returns above.
    return open_parport_line(spec, calls);
}
