#pragma once
// Start-up of a PC program on Linux, for its main(). The programs themselves know nothing of it.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/port_io.hpp"
#include "terminal/terminal.hpp"
#include "textkit/bounded_text.hpp"

// What the platform operations of this realisation work on.
struct LinuxSession {
    std::vector<BoundedText> arguments;
    std::optional<TerminalConsole> console;
    std::optional<TerminalKeyboard> keyboard;
    TextScreen headless_screen;  // the console without a terminal (--headless)
};
LinuxSession& linux_session();

// Makes the command line known, so that argument() answers before linux_start (the receiver's
// ports depend on its first argument).
void linux_set_command_line(int argc, const char* const* argv);
// The same for the words left when the Linux-style options have been taken off.
void linux_set_command_line(const std::vector<std::string>& words);

// One line on standard error and exit code 2, before anything reaches the terminal. What the
// user gave in it (a path, a value) shows no control character: they come out as '?'.
[[noreturn]] void linux_refuse(const std::string& line);
// A command line the program cannot take: "PROGRAM: REASON." and, on a second line, where the
// usage is; exit code 2.
[[noreturn]] void linux_refuse_command_line(std::string_view program, const std::string& reason);

// Without a terminal (service_headless()) the terminal is neither checked nor taken; the
// console is then headless_screen. Either way the service hears READY at the end.
//
// Checks the terminal, then takes the right to the ports, then the terminal. When the terminal is
// unfit or the right is refused, writes one German line to standard error and ends with exit
// code 2 before anything reaches the screen and with every setting as it was.
void linux_start(std::string_view program_name, std::span<const PortRange> ports);

// As linux_start, with the receiver's line on a device file (--line SOURCE) in place of the
// right to the ports: the status register at status_port and the data register below it are
// the line from then on. A source that cannot be used is refused as the ports are, naming it
// and the reason.
void linux_start_with_line(std::string_view program_name, const std::string& source,
                           uint16_t status_port);
