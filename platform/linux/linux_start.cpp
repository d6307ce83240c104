/*
 * Takes a program from its command line to a session with its receiver and, unless headless, its
 * terminal. Both start functions keep one order: check the terminal, gain the ports or the device
 * line, then take the terminal and report ready. The shared LinuxSession gets its arguments
 * beforehand; its console and keyboard stay empty in a headless run.
 */
#include "platform/linux/linux_start.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/linux/command_line.hpp"
#include "platform/linux/line_port.hpp"
#include "platform/linux/service.hpp"
#include "textkit/printable_line.hpp"

LinuxSession& linux_session() {
    static LinuxSession session;
    return session;
}

void linux_set_command_line(int argc, const char* const* argv) {
    // With argc 0, argc - 1 would be negative and become a huge span length, so the guard gives an
    // empty span instead.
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
    std::fprintf(stderr, "%s\n", printable_line(line).c_str());
    // std::exit does not unwind the stack: destructors of the callers' local objects do not run,
    // those of static objects do.
    std::exit(2);
}

void linux_refuse_command_line(std::string_view program, const std::string& reason) {
    // The reason comes without its full stop, which is added here. A string_view need not end in a
    // zero byte, hence the explicit length for program.
    std::fprintf(stderr, "%s\nDer Aufruf: %.*s --help\n",
                 printable_line(std::string(program) + ": " + reason + ".").c_str(),
                 static_cast<int>(program.size()), program.data());
    std::exit(2);
}

namespace {
[[noreturn]] void refuse(const std::string& line) {
    linux_refuse(line);
}
void check_terminal(std::string_view program_name) {
    if (service_headless()) return;
    if (const Result<void> usable = terminal_usable(program_name); !usable) {
        refuse(usable.refusal());
    }
}

void take_terminal(std::string_view program_name) {
    if (!service_headless()) {
        TerminalStart start = terminal_take(program_name);
        LinuxSession& s = linux_session();
        s.console.emplace(start.window);
        s.keyboard.emplace(std::move(start.typeahead));
        // The run's closing lines are written after a signal too, below the restored terminal.
        if (service_wanted()) terminal_defer_exit_signals();
    }
    // Last on both paths, so that READY is not reported before the receiver and the terminal are
    // in hand.
    service_ready();
}

}  // namespace

void linux_start(std::string_view program_name, std::span<const PortRange> ports) {
    check_terminal(program_name);
    if (const Result<void> taken = take_port_rights(ports); !taken) {
        refuse(std::string(program_name) + ": Kein Zugriff auf die E/A-Ports " +
               port_ranges_text(ports) + ": " + taken.refusal() + ".");
    }
    take_terminal(program_name);
}

void linux_start_with_line(std::string_view program_name, const std::string& source,
                           uint16_t status_port) {
    check_terminal(program_name);
    const Result<LineSpec> spec = parse_line_spec(source);
    const std::string what = std::string(program_name) + ": --line " + source + ": ";
    if (!spec) refuse(what + spec.refusal() + ".");
    Result<std::unique_ptr<LineSource>> opened = open_line_source(*spec, kernel_device_calls());
    // Without a terminal a device that is not there yet (a USB adapter plugged in after the
    // start, a module loaded later) is waited for; anything else is refused as on a terminal.
    struct stat st {};
    // stat has to come right before the errno test, which means something only after it failed. A
    // device that exists but cannot be opened makes stat succeed, which ends the loop and leads to
    // the refusal below.
    while (!opened && service_headless() && ::stat(spec->path.c_str(), &st) != 0 &&
           errno == ENOENT) {
        service_wait("das Gerät " + spec->path, "--line " + source + ": " + opened.refusal() + ".");
        opened = open_line_source(*spec, kernel_device_calls());
    }
    if (!opened) refuse(what + opened.refusal() + ".");
    line_port_use(std::move(*opened), status_port);
    // Set before the terminal is taken, so that the hook is already in place from then on.
    terminal_set_exit_hook(&line_port_release);
    take_terminal(program_name);
}
