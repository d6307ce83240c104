#include "platform/linux/linux_options.hpp"

namespace {

// A unit is the last figures of a key; the daemons take small numbers.
bool parse_unit(const std::string& text, int& unit) {
    if (text.empty() || text.size() > 3) return false;
    unit = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        unit = unit * 10 + (c - '0');
    }
    return unit <= 255;
}

}  // namespace

TakenOptions take_linux_options(const std::vector<std::string>& args) {
    LinuxOptions options;
    size_t i = 0;
    for (; i < args.size(); i += 2) {
        const std::string& name = args[i];
        if (name != "--ntp-sock" && name != "--ntp-shm" && name != "--line") break;
        if (i + 1 >= args.size()) return {std::nullopt, name + ": es fehlt der Wert"};
        const std::string& value = args[i + 1];
        if (name == "--line") {
            if (!options.line.empty()) return {std::nullopt, "--line: nur einmal"};
            if (value.empty()) return {std::nullopt, "--line: die Quelle ist leer"};
            options.line = value;
        } else if (name == "--ntp-sock") {
            if (!options.ntp_sock.empty()) return {std::nullopt, "--ntp-sock: nur einmal"};
            if (value.empty()) return {std::nullopt, "--ntp-sock: der Pfad ist leer"};
            options.ntp_sock = value;
        } else {
            int unit = 0;
            if (options.ntp_shm) return {std::nullopt, "--ntp-shm: nur einmal"};
            if (!parse_unit(value, unit)) {
                return {std::nullopt,
                        "--ntp-shm: die Einheit muss eine Zahl von 0 bis 255 sein, nicht »" +
                            value + "«"};
            }
            options.ntp_shm = unit;
        }
    }
    options.dos_arguments.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return {options, ""};
}
