/*
 * Turns the arguments into a PlayerOptions or a one-line refusal. take() lets take_options walk
 * the leading options by options_table and hand each one to apply(), which checks the value and
 * stores it; the edge file, "--" and the command are then read by position. take_player_options
 * wraps this and cleans the text of a refusal, so the code inside can quote arguments as typed.
 */
#include "lineplayer/player_options.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lines/line_source.hpp"
#include "textkit/option_table.hpp"
#include "textkit/printable_line.hpp"

namespace {

// The flag tells whether the option takes a value. An option added here needs a branch in apply(),
// or it ends up among the faults.
constexpr OptionSpec options_table[] = {
    {"--source", true},     {"--replay-scale", true}, {"--busy", false},      {"--denied", false},
    {"--silent", false},    {"--invert", false},      {"--gpio-lines", true}, {"--quiet", false},
    {"--device-log", true}, {"--report", true},       {"--pulses", true},     {"--help", false},
    {"--version", false},
};

constexpr OptionTexts texts{
    "unbekannte Option »{}«",
    "{}: nimmt keinen Wert",
    "{}: es fehlt der Wert",
    "{}: nur einmal",
};

Result<void> apply(PlayerOptions& o, std::string_view name, const std::string& value) {
    // An empty path is refused because an empty string in PlayerOptions already means that the
    // file was not asked for.
    auto file = [&](std::string& into) -> Result<void> {
        if (value.empty()) return refused(std::string(name) + ": der Pfad ist leer");
        into = value;
        return {};
    };
    if (name == "--source") {
        if (!line_kind_named(value)) {
            return refused("--source ist parport, serial oder gpio, nicht " + value);
        }
        o.source_kind = value;
    } else if (name == "--replay-scale") {
        // As pcsim's: a logic analyser's timebase is off by parts per thousand, not more.
        char* end = nullptr;
        o.replay_scale = std::strtod(value.c_str(), &end);
        // strtod stops at the first character it cannot use, so "1.5x" leaves *end at the x. An
        // empty value leaves *end at the terminator and needs its own test. The range is written
        // as a negation so that "nan", which strtod accepts, fails it too.
        if (value.empty() || *end || !(o.replay_scale >= 0.5 && o.replay_scale <= 2)) {
            return refused("--replay-scale braucht einen Faktor von 0.5 bis 2, nicht " + value);
        }
    } else if (name == "--gpio-lines") {
        // The order matters: stoull throws on text without digits and on numbers too large for it,
        // and the tests before it rule out both. Ten digits always fit, so 4294967296 gets as far
        // as the comparison and is refused there, while eleven digits are refused by length, even
        // with leading zeros.
        if (value.empty() || value.size() > 10 ||
            value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoull(value) > UINT32_MAX) {
            return refused("--gpio-lines braucht eine Zahl von 0 bis 4294967295, nicht " + value);
        }
        o.gpio_lines = value;
    } else if (name == "--device-log") {
        return file(o.device_log);
    } else if (name == "--report") {
        return file(o.report);
    } else if (name == "--pulses") {
        return file(o.pulses);
    } else if (name == "--quiet") {
        o.quiet = true;
    } else if (name == "--help") {
        o.help = true;
    } else if (name == "--version") {
        o.version = true;
    } else {
        // The options left over are the faults, kept without their dashes and each followed by a
        // comma: --busy and then --invert give "busy,invert,".
        o.faults += std::string(name.substr(2)) + ",";
    }
    return {};
}

}  // namespace

namespace {

Result<PlayerOptions> take(const std::vector<std::string>& args) {
    PlayerOptions o;
    const Result<size_t> taken = take_options(
        args, 0, options_table, texts,
        [&o](std::string_view name, const std::string& value) { return apply(o, name, value); });
    if (!taken) return refused(taken.refusal());
    // Help and version need neither edge file nor command, so both stay empty in this result, and
    // a caller must look at these two flags first.
    if (o.help || o.version) return o;
    size_t i = *taken;
    // A lone "-" passes as the name of the edge file; "-x" is taken for a mistyped option.
    if (i < args.size() && args[i].size() > 1 && args[i][0] == '-' && args[i] != "--") {
        return refused("unbekannte Option »" + args[i] + "«");
    }
    if (i >= args.size() || args[i] == "--") return refused("es fehlt die Flankendatei");
    // With --quiet a.txt -- prog --line x, i is 1 here: a.txt is the edge file, "--" stands at 2,
    // and the command starts at 3.
    o.edge_file = args[i++];
    if (i >= args.size() || args[i] != "--") return refused("vor dem Befehl steht --");
    ++i;
    if (i >= args.size()) return refused("es fehlt der Befehl");
    // Everything after the first "--" is copied unread, so the command's own options, such as its
    // --line, never mix with the player's.
    o.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return o;
}

}  // namespace

Result<PlayerOptions> take_player_options(const std::vector<std::string>& args) {
    Result<PlayerOptions> o = take(args);
    // The line quotes what was typed: a control character in it (a newline, an escape) would
    // break the one line or act on the terminal.
    if (!o) return refused(printable_line(o.refusal()));
    return o;
}

// This list is kept by hand apart from options_table, so a change to the options has to be made in
// both.
std::string player_usage() {
    return "Aufruf: line-player [OPTION...] FLANKENDATEI -- BEFEHL [ARGUMENT...]\n"
           "Spielt dem Befehl (dem echten zeitfang) eine aufgezeichnete Leitung vor: eine\n"
           "Attrappe des Geräts, das sein --line nennt, folgt der Flankendatei in Echtzeit.\n"
           "Am Ende: wie spät der Befehl jeden Puls sah, und wie viel eines Kerns er brauchte.\n"
           "\n"
           "Optionen (--name WERT oder --name=WERT, jede höchstens einmal):\n"
           "  --source parport|serial|gpio  die Art der Attrappe (sonst die von --line)\n"
           "  --replay-scale F     jede aufgezeichnete Zeit durch F geteilt, F von 0.5 bis 2\n"
           "  --invert             die Leitung ist während eines Pulses low\n"
           "  --busy               das Gerät ist belegt (EBUSY)\n"
           "  --denied             das Gerät ist verwehrt (EACCES)\n"
           "  --silent             das Gerät meldet keine Änderung (kein Interrupt, kein "
           "Ereignis)\n"
           "  --gpio-lines N       der GPIO-Chip hat N Leitungen\n"
           "  --device-log DATEI   jeder Aufruf am Gerät, angehängt\n"
           "  --report DATEI       die Zahlen, je Zeile »Name Wert«\n"
           "  --pulses DATEI       jeder gesehene Puls mit seiner Verspätung\n"
           "  --quiet              ohne die Zeile am Ende\n"
           "  --help               diese Hilfe\n"
           "  --version            die Version\n"
           "\n"
           "Mehr in line-player(1).\n";
}
