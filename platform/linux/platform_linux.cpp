// The console, keyboard, port, argument and exit operations on the real PC under Linux. With a
// terminal the console is its window; without one (--headless) it is a screen kept here, which
// the service turns into lines on standard error. Either way the service watches the screen.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "pc/arguments.hpp"
#include "platform/linux/daemon_feed.hpp"
#include "platform/linux/line_port.hpp"
#include "platform/linux/linux_start.hpp"
#include "platform/linux/service.hpp"
#include "platform/platform.hpp"

namespace {
TerminalConsole& console() {
    return *linux_session().console;
}
TerminalKeyboard& keyboard() {
    return *linux_session().keyboard;
}
bool headless() {
    return !linux_session().console;
}
const TextScreen& screen() {
    return headless() ? linux_session().headless_screen : console().screen();
}
TextScreen& headless_screen() {
    return linux_session().headless_screen;
}
}  // namespace

void console_goto(uint8_t column, uint8_t row) {
    if (headless()) {
        headless_screen().go_to(column, row);
    } else {
        console().go_to(column, row);
    }
}
uint8_t console_row() {
    return screen().cursor_row();
}
void console_clear_eol() {
    if (headless()) {
        headless_screen().clear_eol();
    } else {
        console().clear_eol();
    }
}
void console_clear() {
    if (headless()) {
        headless_screen().clear();
    } else {
        console().clear();
    }
}
void console_write(const BoundedText& text, uint16_t width) {
    if (headless()) {
        headless_screen().write(text, width);
    } else {
        console().write(text, width);
    }
}

void console_newline() {
    const uint8_t row = screen().cursor_row();
    if (headless()) {
        headless_screen().newline();
    } else {
        console().newline();
    }
    service_row_finished(screen(), row);
}

bool key_waiting() {
    service_poll();
    if (headless()) return false;  // no keyboard: the signals end the run
    console().resume_if_needed();
    if (!keyboard().key_waiting()) return false;
    line_port_pace_reset();
    return true;
}

uint8_t read_key() {
    // Asked only after key_waiting said yes, which it never does without a terminal.
    while (headless()) {
        pause();
        service_poll();
    }
    while (!keyboard().key_waiting()) {
        service_poll();
        console().resume_if_needed();
        keyboard().wait(-1);
    }
    return keyboard().take_code();
}

void line_wait_ms(uint16_t port, uint16_t poll_ms, uint16_t at_most_ms, uint16_t same_ms) {
    bool terminal_input = false;
    if (!line_port_wait_for_change(port, at_most_ms, same_ms, terminal_input)) {
        delay_ms(poll_ms);
        return;
    }
    if (terminal_input && !headless()) keyboard().wait(0);
}

uint8_t port_in(uint16_t port) {
    // A signal that came during the last wait ends the run before the line is read again.
    service_poll();
    bool terminal_input = false;
    const uint8_t value = line_port_in(port, terminal_input);
    // Woken by the terminal: the keyboard looks at once, not at its next turn.
    if (terminal_input && !headless()) keyboard().wait(0);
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
    service_exit(code);
}

uint32_t line_last_change() {
    return line_port_last_change();
}

void second_edge_seen(uint32_t edge, int64_t utc_minute, uint8_t second, uint8_t leap) {
    if (daemon_feed_send(edge, utc_minute, second, leap)) service_log(daemon_feed_untimed_line);
}

void minute_shown(const MinuteShown& minute) {
    service_minute_shown(minute);
}

void receiver_figures(const ReceiverFigures& figures) {
    service_receiver_figures(figures);
}

void minute_mark_wait(MarkWait state) {
    service_mark_wait(state);
}
