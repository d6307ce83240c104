#include "platform/linux/line_port.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "lines/line_pacing.hpp"
#include "platform/linux/port_io.hpp"

namespace {

struct LinePort {
    std::unique_ptr<LineSource> source;
    uint16_t status_port = 0;
    uint8_t data = 0xFF;
    PollPacer pacer = make_poll_pacer(false);
    std::optional<int64_t> reported_rise_ns;  // from the device, since the last read
    std::optional<int64_t> last_rise_realtime_ns;
};

LinePort line_port;
// The source as the signal handlers see it: set once, before the terminal is taken.
LineSource* volatile release_target = nullptr;

int64_t clock_ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void take_reports() {
    if (const auto at = line_port.source->take_events()) line_port.reported_rise_ns = at;
    pacer_reported(line_port.pacer);
}

// Sleeps until the device reports a change, the terminal has input, a signal comes, or wait_ns
// has passed.
bool idle_wait(int64_t wait_ns) {
    if (line_port.source && line_port.source->waits_for_reports()) {
        if (const auto at = line_port.source->wait_for_report(wait_ns)) {
            line_port.reported_rise_ns = at;
            pacer_reported(line_port.pacer);
        }
        return false;  // the program's key test after the read looks at the terminal
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (line_port.source && line_port.source->event_fd() >= 0) {
        fds[1].fd = line_port.source->event_fd();
        count = 2;
    }
    const timespec limit{static_cast<time_t>(wait_ns / 1'000'000'000),
                         static_cast<long>(wait_ns % 1'000'000'000)};
    if (ppoll(fds, count, &limit, nullptr) <= 0) return false;
    if (count == 2 && (fds[1].revents & POLLIN)) take_reports();
    return (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// A report that came with the rise but after the last wait belongs to this rise.
void take_pending_reports() {
    if (!line_port.source || line_port.source->event_fd() < 0) return;
    pollfd p{line_port.source->event_fd(), POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) take_reports();
}

}  // namespace

void line_port_use(std::unique_ptr<LineSource> source, uint16_t status_port) {
    line_port.status_port = status_port;
    line_port.pacer = make_poll_pacer(source->event_fd() >= 0 || source->waits_for_reports());
    line_port.source = std::move(source);
    release_target = line_port.source.get();
}

uint8_t line_port_in(uint16_t port, bool& terminal_input) {
    terminal_input = false;
    const int64_t wait = pacer_wait_ns(line_port.pacer, port, clock_ns(CLOCK_MONOTONIC));
    if (wait > 0) terminal_input = idle_wait(wait);

    uint8_t value = 0xFF;
    const bool line = line_port.source && port == line_port.status_port;
    if (line) {
        value = line_port.source->status();
    } else if (line_port.source) {
        value = port == lpt_data_port(line_port.status_port) ? line_port.data : 0xFF;
    } else {
        value = port_read(port);
    }

    const PollPacer& before = line_port.pacer;
    const bool rises = before.have_port && before.port == port &&
                       !(before.value & lpt_status_ack) && (value & lpt_status_ack);
    if (rises && line && !before.reported) take_pending_reports();
    const int64_t now = clock_ns(CLOCK_MONOTONIC);
    if (pacer_read(line_port.pacer, port, value, now)) {
        const int64_t began = line_port.reported_rise_ns.value_or(now);
        line_port.last_rise_realtime_ns = clock_ns(CLOCK_REALTIME) - (now - began);
    }
    line_port.reported_rise_ns.reset();
    return value;
}

void line_port_out(uint16_t port, uint8_t value) {
    line_port_pace_reset();
    if (!line_port.source) {
        port_write(port, value);
        return;
    }
    if (port != lpt_data_port(line_port.status_port)) return;
    line_port.data = value;
    line_port.source->supply(value);
}

void line_port_pace_reset() {
    pacer_reset(line_port.pacer);
}

std::optional<int64_t> line_port_last_rise_realtime_ns() {
    return line_port.last_rise_realtime_ns;
}

void line_port_release() {
    if (LineSource* source = release_target) source->release();
}
