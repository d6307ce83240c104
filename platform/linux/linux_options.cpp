/*
 * Sorts the words of the command line into a LinuxOptions or refuses them with one German line.
 * take_linux_options lets take_options walk the leading options, with apply storing each value as
 * it comes, and what is left goes to dos_arguments. Rules that join two options are tested only
 * after the walk, so the order of the options does not matter. Help and version merely set a flag
 * here; linux_options_answer does the printing.
 */
#include "platform/linux/linux_options.hpp"

#include <cstdio>
#include <string_view>

#include "textkit/option_table.hpp"

namespace {

// A unit is the last figures of a key; the daemons take small numbers.
bool parse_unit(const std::string& text, int& unit) {
    // At most three figures keep unit at 999 or below, so the sum cannot overflow. "007" gives 7,
    // while "0007" is refused for its length alone.
    if (text.empty() || text.size() > 3) return false;
    unit = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        unit = unit * 10 + (c - '0');
    }
    // "256" fails only here, when unit already holds 256, so the result has to be checked before
    // unit is used.
    return unit <= 255;
}

// The flag says whether the option takes a value. A new row needs its own branch in apply as well:
// a name without one falls into the last else and is read as an --ntp-shm unit.
constexpr OptionSpec option_names[] = {
    {"--ntp-sock", true},  {"--ntp-shm", true}, {"--line", true},  {"--headless", false},
    {"--record", true},    {"--status", true},  {"--help", false}, {"--version", false},
    {"--calibrate", true}, {"--refid", true},
};

constexpr OptionTexts texts{
    "unbekannte Option »{}«",
    "{}: nimmt keinen Wert",
    "{}: es fehlt der Wert",
    "{}: nur einmal",
};

// One option with its value.
Result<void> apply(LinuxOptions& options, std::string_view name, const std::string& value) {
    if (name == "--help") {
        options.help = true;
    } else if (name == "--version") {
        options.version = true;
    } else if (name == "--headless") {
        options.headless = true;
    } else if (name == "--record" || name == "--status") {
        // In the string fields empty means "not given", so "--record=" would otherwise pass as if
        // the option had never been there.
        if (value.empty()) return refused(std::string(name) + ": der Pfad ist leer");
        (name == "--record" ? options.record : options.status) = value;
    } else if (name == "--calibrate") {
        if (value.empty()) return refused("--calibrate: der Pfad ist leer");
        options.calibrate = value;
    } else if (name == "--refid") {
        // chronyd's refid: one to four characters, as its log shows them.
        if (value.empty() || value.size() > 4) {
            return refused("--refid: ein bis vier Zeichen, nicht »" + value + "«");
        }
        options.refid = value;
    } else if (name == "--line") {
        if (value.empty()) return refused("--line: die Quelle ist leer");
        options.line = value;
    } else if (name == "--ntp-sock") {
        if (value.empty()) return refused("--ntp-sock: der Pfad ist leer");
        options.ntp_sock = value;
    } else {
        int unit = 0;
        if (!parse_unit(value, unit)) {
            return refused("--ntp-shm: die Einheit muss eine Zahl von 0 bis 255 sein, nicht »" +
                           value + "«");
        }
        // Unit 0 is valid, so "not given" needs a state of its own; that is why this field is an
        // optional.
        options.ntp_shm = unit;
    }
    return {};
}

}  // namespace

Result<LinuxOptions> take_linux_options(const std::vector<std::string>& args) {
    LinuxOptions options;
    const Result<size_t> taken = take_options(
        args, 0, option_names, texts, [&options](std::string_view name, const std::string& value) {
            return apply(options, name, value);
        });
    if (!taken) return refused(taken.refusal());
    // The index of the first word that is no option. For "--headless 1 /NOSYNC" it is 1; for
    // "--headless -- --x" it points at the "--", which is skipped below, and "--x" becomes a DOS
    // word.
    size_t i = *taken;
    const bool ended = i < args.size() && args[i] == "--";  // every word after it is a DOS word
    if (ended) ++i;
    // The DOS words ignore what they do not know; an option there would be dropped in silence
    // (the daemon never fed, the clock set all the same), so it is refused by name.
    for (size_t k = i; !ended && k < args.size(); ++k) {
        if (!args[k].starts_with("--")) continue;
        // Only the name is shown: "1 --record=x" is refused as "--record". Without a '=' find
        // gives npos and substr keeps the whole word.
        return refused("»" + args[k].substr(0, args[k].find('=')) + "« nach dem DOS-Wort »" +
                       args[i] + "«: die Optionen stehen vor den DOS-Wörtern");
    }
    options.dos_arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    // --calibrate only reads a log and prints: any word of a run beside it would be ignored.
    if (!options.refid.empty() && options.calibrate.empty()) {
        return refused("--refid: nur mit --calibrate");
    }
    // An option added for normal runs belongs in this list too, or it would be accepted here
    // without effect. ntp_shm is tested for being set, so unit 0 counts.
    if (!options.calibrate.empty() &&
        (!options.ntp_sock.empty() || options.ntp_shm || !options.line.empty() ||
         options.headless || !options.record.empty() || !options.status.empty() ||
         !options.dos_arguments.empty())) {
        return refused("--calibrate: steht allein, nur --refid daneben");
    }
    return options;
}

// Written by hand, not built from option_names, so a change to the table has to be made here too.
std::string linux_options_usage() {
    return "Aufruf: zeitfang [OPTION...] [PORT] [/NOADJUST] [/NOSYNC] [/FILTER]\n"
           "       zeitfang --calibrate DATEI [--refid ID]\n"
           "Empfängt das Zeitsignal DCF77 und zeigt Zeit, Zone und Datum; stellt die Uhr.\n"
           "\n"
           "Die DOS-Wörter:\n"
           "  PORT                 1 oder keins: der Empfänger an 378h, jedes andere Wort: 278h\n"
           "  /NOADJUST            die Uhr nicht stellen\n"
           "  /NOSYNC              nicht auf die Minutenmarke warten\n"
           "  /FILTER              der Empfänger für gestörten Empfang\n"
           "\n"
           "Optionen, vor den DOS-Wörtern (--name WERT oder --name=WERT; -- beendet sie):\n"
           "  --line QUELLE        die Empfängerleitung an einer Gerätedatei: /dev/parportN,\n"
           "                       /dev/ttyXXX:DCD (CTS, DSR, RI), /dev/gpiochipN:LEITUNG,\n"
           "                       jeweils auch mit :invert; GPIO auch mit :pull-up,\n"
           "                       :pull-down oder :bias-disabled\n"
           "  --ntp-sock PFAD      Zeitproben an den Socket des Zeitdienstes (refclock SOCK)\n"
           "  --ntp-shm EINHEIT    Zeitproben in den NTP-Speicherbereich 0 bis 255\n"
           "                       (mit einer Ausgabe stellt zeitfang die Uhr nicht)\n"
           "  --headless           ohne Terminal: je Ereignis eine Zeile auf der\n"
           "                       Standardfehlerausgabe; Ende mit SIGTERM, SIGINT, SIGHUP\n"
           "  --record DATEI       die Leitung, wie gelesen, als Flankendatei (pcsim --replay)\n"
           "  --status DATEI       der Zustand als Prometheus-Text, mindestens jede Minute\n"
           "  --calibrate DATEI    aus dem Refclock-Protokoll von chronyd (log refclocks)\n"
           "                       die offset-Angabe für die refclock-Zeile\n"
           "  --refid ID           die Quelle darin (ohne: DCF)\n"
           "  --help               diese Hilfe\n"
           "  --version            die Version\n"
           "\n"
           "Beenden mit ESC, ohne Terminal mit SIGTERM. Mehr in zeitfang(1).\n";
}

// Help wins when both flags are set. With neither set the version line would be printed, so the
// caller tests the flags first. fputs adds no newline; version_line has to bring its own.
int linux_options_answer(const LinuxOptions& options, const std::string& version_line) {
    const std::string text = options.help ? linux_options_usage() : version_line;
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
}
