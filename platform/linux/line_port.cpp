#include "platform/linux/line_port.hpp"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "calendar/monotonic_clock.hpp"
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
bool watch_terminal = true;
std::optional<int64_t> wake_by_ns;  // no wait lasts past this CLOCK_MONOTONIC instant
// The source as the signal handlers see it: set once, before the terminal is taken.
LineSource* volatile release_target = nullptr;

// While the program sits in the device's own wait (TIOCMIWAIT), the terminal is not among what
// it waits for: a thread watches the terminal and ends that wait when a key comes. It takes no
// signal and sleeps in poll until the terminal has input; a key that came just as the wait began
// is looked for again every 20 ms until the program has taken it.
struct KeyWatch {
    std::atomic<bool> in_wait{false};
    int looked = -1;  // eventfd: the program has looked at the terminal after a wait
};
KeyWatch key_watch;
constexpr int key_again_ms = 20;

void* watch_keys(void*) {
    for (;;) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        if (in.revents & (POLLHUP | POLLERR | POLLNVAL)) return nullptr;  // SIGHUP follows
        if (key_watch.in_wait.load()) line_port.source->interrupt_wait();
        pollfd looked{key_watch.looked, POLLIN, 0};
        if (poll(&looked, 1, key_again_ms) == 1) {
            uint64_t count = 0;
            (void)::read(key_watch.looked, &count, sizeof count);
        }
    }
}

void start_key_watch() {
    if (!watch_terminal || !isatty(STDIN_FILENO)) return;
    key_watch.looked = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (key_watch.looked < 0) return;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, &watch_keys, nullptr) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool terminal_has_input() {
    if (!watch_terminal) return false;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    return poll(&in, 1, 0) == 1 && (in.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// The device's own wait, ended early by a key.
bool device_wait(int64_t wait_ns) {
    key_watch.in_wait.store(true);
    // A key that came before the watcher could know of the wait.
    if (terminal_has_input()) {
        key_watch.in_wait.store(false);
        return true;
    }
    const auto at = line_port.source->wait_for_report(wait_ns);
    key_watch.in_wait.store(false);
    if (at) {
        line_port.reported_rise_ns = at;
        pacer_reported(line_port.pacer);
    }
    if (!line_port.source->waits_for_reports()) pacer_reports_ended(line_port.pacer);
    const bool input = terminal_has_input();
    if (input && key_watch.looked >= 0) {
        const uint64_t one = 1;
        (void)::write(key_watch.looked, &one, sizeof one);
    }
    return input;
}

int64_t realtime_ns() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void take_reports() {
    if (const auto at = line_port.source->take_events()) line_port.reported_rise_ns = at;
    pacer_reported(line_port.pacer);
}

// Sleeps until the device reports a change, the terminal has input, a signal comes, or wait_ns
// has passed.
bool idle_wait(int64_t wait_ns) {
    // A duty due at a poll (the watchdog) ends the wait; a zero wait is none (a device's own
    // wait would take 0 for no limit).
    if (wake_by_ns) wait_ns = std::clamp<int64_t>(*wake_by_ns - monotonic_ns(), 0, wait_ns);
    if (wait_ns <= 0) return false;
    if (line_port.source && line_port.source->waits_for_reports()) return device_wait(wait_ns);
    // A negative descriptor is one that poll passes over.
    pollfd fds[2] = {{watch_terminal ? STDIN_FILENO : -1, POLLIN, 0}, {-1, POLLIN, 0}};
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

// A report that came with the change but after the last wait (or during a delay) belongs to
// this change.
void take_pending_reports() {
    if (!line_port.source) return;
    if (line_port.source->waits_for_reports()) {
        if (const auto at = line_port.source->wait_for_report(0)) {
            line_port.reported_rise_ns = at;
            pacer_reported(line_port.pacer);
        }
        return;
    }
    if (line_port.source->event_fd() < 0) return;
    pollfd p{line_port.source->event_fd(), POLLIN, 0};
    if (poll(&p, 1, 0) == 1 && (p.revents & POLLIN)) take_reports();
}

}  // namespace

void line_port_use(std::unique_ptr<LineSource> source, uint16_t status_port) {
    line_port.status_port = status_port;
    line_port.pacer = make_poll_pacer(source->event_fd() >= 0 || source->waits_for_reports());
    line_port.source = std::move(source);
    release_target = line_port.source.get();
    if (line_port.source->waits_for_reports()) start_key_watch();
}

uint8_t line_port_in(uint16_t port, bool& terminal_input) {
    terminal_input = false;
    const int64_t wait = pacer_wait_ns(line_port.pacer, port, monotonic_ns());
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
    const bool changes =
        before.have_port && before.port == port && ((before.value ^ value) & lpt_status_ack) != 0;
    if (changes && line && !before.reported) take_pending_reports();
    const int64_t now = monotonic_ns();
    if (pacer_read(line_port.pacer, port, value, now)) {
        const int64_t began = line_port.reported_rise_ns.value_or(now);
        line_port.last_rise_realtime_ns = realtime_ns() - (now - began);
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

void line_port_wake_by(std::optional<int64_t> monotonic_ns) {
    wake_by_ns = monotonic_ns;
}

void line_port_watch_terminal(bool watch) {
    watch_terminal = watch;
}

void line_port_pace_reset() {
    pacer_reset(line_port.pacer);
}

bool line_port_wait_for_change(uint16_t port, uint16_t at_most_ms, bool& terminal_input) {
    terminal_input = false;
    if (!line_port.source || port != line_port.status_port) return false;
    if (!pacer_trusts_next_report(line_port.pacer, port)) return false;
    if (!line_port.pacer.reported) {
        terminal_input = idle_wait(static_cast<int64_t>(at_most_ms) * 1'000'000);
    }
    pacer_reset(line_port.pacer);
    return true;
}

std::optional<int64_t> line_port_last_rise_realtime_ns() {
    return line_port.last_rise_realtime_ns;
}

void line_port_release() {
    if (LineSource* source = release_target) source->release();
}
