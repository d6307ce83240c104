// The console, keyboard, port, argument and exit operations on the real PC under Linux.
#include <cstdio>
#include <cstdlib>

#include "pc/arguments.hpp"
#include "platform/linux/daemon_feed.hpp"
#include "platform/linux/line_port.hpp"
#include "platform/linux/linux_start.hpp"
#include "platform/platform.hpp"

namespace {
TerminalConsole& console() {
    return *linux_session().console;
}
TerminalKeyboard& keyboard() {
    return *linux_session().keyboard;
}
}  // namespace

void console_goto(uint8_t column, uint8_t row) {
    console().go_to(column, row);
}
uint8_t console_row() {
    return console().cursor_row();
}
void console_clear_eol() {
    console().clear_eol();
}
void console_clear() {
    console().clear();
}
void console_write(const BoundedText& text, uint16_t width) {
    console().write(text, width);
}

void console_newline() {
    console().newline();
}

bool key_waiting() {
    console().resume_if_needed();
    if (!keyboard().key_waiting()) return false;
    line_port_pace_reset();
    return true;
}

uint8_t read_key() {
    while (!keyboard().key_waiting()) {
        console().resume_if_needed();
        keyboard().wait(-1);
    }
    return keyboard().take_code();
}

uint8_t port_in(uint16_t port) {
    bool terminal_input = false;
    const uint8_t value = line_port_in(port, terminal_input);
    note_status_read(value);
    // Woken by the terminal: the keyboard looks at once, not at its next turn.
    if (terminal_input) keyboard().wait(0);
    return value;
}
void port_out(uint16_t port, uint8_t value) {
    line_port_out(port, value);
}

uint16_t argument_count() {
    return static_cast<uint16_t>(linux_session().arguments.size());
}

BoundedText argument(uint16_t k) {
    return argument_of(linux_session().arguments, k);
}

void program_exit(uint8_t code) {
    line_port_release();
    // What reached the time daemon is told below the restored terminal, not on the screen.
    terminal_restore();
    daemon_feed_report(stderr, "zeitfang");
    std::exit(code);
}

void second_edge_seen(int64_t utc_minute, uint8_t second, uint8_t leap) {
    daemon_feed_send(utc_minute, second, leap);
}
