#include "platform/linux/linux_start.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/command_line.hpp"

LinuxSession& linux_session() {
    static LinuxSession session;
    return session;
}

void linux_set_command_line(int argc, const char* const* argv) {
    linux_session().arguments =
        dos_words(std::span<const char* const>(argv + 1, argc > 1 ? argc - 1 : 0));
}

void linux_set_command_line(const std::vector<std::string>& words) {
    std::vector<const char*> pointers;
    pointers.reserve(words.size());
    for (const std::string& w : words) pointers.push_back(w.c_str());
    linux_session().arguments = dos_words(pointers);
}

void linux_refuse(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::exit(2);
}

namespace {
[[noreturn]] void refuse(const std::string& line) {
    linux_refuse(line);
}
}  // namespace

void linux_start(std::string_view program_name, std::span<const PortRange> ports) {
    if (const auto problem = terminal_refusal(program_name)) refuse(*problem);
    if (const auto reason = take_port_rights(ports)) {
        refuse(std::string(program_name) + ": Kein Zugriff auf die E/A-Ports " +
               port_ranges_text(ports) + ": " + *reason + ".");
    }
    TerminalStart start = terminal_take(program_name);
    LinuxSession& s = linux_session();
    s.console.emplace(start.window);
    s.keyboard.emplace(std::move(start.typeahead));
}
