// The keyboard: the terminal's bytes through the key decoder. A lone ESC is only known to be
// the ESC key once KeyDecoder::escape_wait_ms has passed without a further byte.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "calendar/monotonic_clock.hpp"
#include "terminal/terminal.hpp"

namespace {

int64_t monotonic_us() {
    return monotonic_ns() / 1000;
}

int64_t monotonic_ms() {
    return monotonic_us() / 1000;
}

// The receiver tests the keyboard at every poll of its line, hundreds of thousands of times a
// second; asking the terminal costs a system call (about a microsecond), so it is asked at most
// this often. A key is then seen at most 0.2 ms late.
constexpr int64_t look_interval_us = 200;

// The terminal has gone (the window was closed, the connection dropped): as on SIGHUP.
[[noreturn]] void terminal_gone() {
    terminal_exit(128 + SIGHUP);
}

}  // namespace

TerminalKeyboard::TerminalKeyboard(std::vector<uint8_t> typeahead) {
    decoder_.push(typeahead);
    last_byte_ms_ = monotonic_ms();
}

void TerminalKeyboard::read_available() {
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        const int r = poll(&p, 1, 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return;
        if (!(p.revents & POLLIN)) {
            if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) terminal_gone();
            return;
        }
        uint8_t buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) terminal_gone();
        decoder_.push(std::span<const uint8_t>(buffer, static_cast<size_t>(n)));
        last_byte_ms_ = monotonic_ms();
    }
}

void TerminalKeyboard::expire_if_due() {
    if (decoder_.need_more() && monotonic_ms() - last_byte_ms_ >= KeyDecoder::escape_wait_ms) {
        decoder_.expire();
    }
}

bool TerminalKeyboard::key_waiting() {
    if (decoder_.has_code()) return true;
    const int64_t now = monotonic_us();
    if (now - last_look_us_ < look_interval_us) return false;
    last_look_us_ = now;
    return look();
}

bool TerminalKeyboard::look() {
    read_available();
    expire_if_due();
    return decoder_.has_code();
}

void TerminalKeyboard::wait(int timeout_ms) {
    if (look()) return;
    int limit = timeout_ms;
    if (decoder_.need_more()) {
        const int64_t left = last_byte_ms_ + KeyDecoder::escape_wait_ms - monotonic_ms();
        const int escape_left = left > 0 ? static_cast<int>(left) : 0;
        limit = limit < 0 ? escape_left : std::min(limit, escape_left);
    }
    pollfd p{STDIN_FILENO, POLLIN, 0};
    poll(&p, 1, limit);  // a signal ends it early, which is what the caller wants
    look();
}
