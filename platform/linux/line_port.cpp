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
#include <vector>

#include "calendar/monotonic_clock.hpp"
#include "lines/line_pacing.hpp"
#include "platform/linux/port_io.hpp"

namespace {

// While the program sits in the device's own wait (TIOCMIWAIT), the terminal is not among what
// it waits for: a thread watches the terminal and ends that wait when a key comes. It takes no
// signal and sleeps in poll until the terminal has input; a key that came just as the wait began
// is looked for again every 20 ms until the program has taken it.
struct KeyWatch {
    std::atomic<bool> in_wait{false};
    int looked = -1;  // eventfd: the program has looked at the terminal after a wait
};
constexpr int key_again_ms = 20;

struct LinePort {
    std::unique_ptr<LineSource> source;
    uint16_t status_port = 0;
    uint8_t data = 0xFF;
    PollPacer pacer = make_poll_pacer(false);
    std::optional<int64_t> reported_rise_ns;  // from the device, since the last read
    bool watch_terminal = true;
    std::optional<int64_t> wake_by_ns;  // no wait lasts past this CLOCK_MONOTONIC instant
    KeyWatch key_watch;

    // The receiver's line (its status register), whose changes the observers hear of.
    std::optional<uint16_t> watched_port;
    bool have_level = false;
    bool level = false;
    int64_t read_ns = 0;  // when the last read of it was made
    uint32_t changes = 0;
    std::vector<LineObserver*> observers;
};

LinePort& line_port() {
    static LinePort port;
    return port;
}

// The source as the signal handlers see it: set once, before the terminal is taken.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): a handler reaches it
std::atomic<LineSource*> release_target{nullptr};

void* watch_keys(void*) {
    LinePort& p = line_port();
    for (;;) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        if (poll(&in, 1, -1) < 0) {
            if (errno == EINTR) continue;
            return nullptr;
        }
        if (in.revents & (POLLHUP | POLLERR | POLLNVAL)) return nullptr;  // SIGHUP follows
        if (p.key_watch.in_wait.load()) p.source->interrupt_wait();
        pollfd looked{p.key_watch.looked, POLLIN, 0};
        if (poll(&looked, 1, key_again_ms) == 1) {
            uint64_t count = 0;
            (void)::read(p.key_watch.looked, &count, sizeof count);
        }
    }
}

void start_key_watch() {
    LinePort& p = line_port();
    if (!p.watch_terminal || !isatty(STDIN_FILENO)) return;
    p.key_watch.looked = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (p.key_watch.looked < 0) return;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread{};
    if (pthread_create(&thread, nullptr, &watch_keys, nullptr) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool terminal_has_input() {
    if (!line_port().watch_terminal) return false;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    return poll(&in, 1, 0) == 1 && (in.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// The device's own wait, ended early by a key.
bool device_wait(int64_t wait_ns) {
    LinePort& p = line_port();
    p.key_watch.in_wait.store(true);
    // A key that came before the watcher could know of the wait.
    if (terminal_has_input()) {
        p.key_watch.in_wait.store(false);
        return true;
    }
    const auto at = p.source->wait_for_report(wait_ns);
    p.key_watch.in_wait.store(false);
    if (at) {
        p.reported_rise_ns = at;
        pacer_reported(p.pacer);
    }
    if (!p.source->waits_for_reports()) pacer_reports_ended(p.pacer);
    const bool input = terminal_has_input();
    if (input && p.key_watch.looked >= 0) {
        const uint64_t one = 1;
        (void)::write(p.key_watch.looked, &one, sizeof one);
    }
    return input;
}

int64_t realtime_ns() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void take_reports() {
    LinePort& p = line_port();
    if (const auto at = p.source->take_events()) p.reported_rise_ns = at;
    pacer_reported(p.pacer);
}

// Sleeps until the device reports a change, the terminal has input, a signal comes, or wait_ns
// has passed.
bool idle_wait(int64_t wait_ns) {
    LinePort& p = line_port();
    // A duty due at a poll (the watchdog) ends the wait; a zero wait is none (a device's own
    // wait would take 0 for no limit).
    if (p.wake_by_ns) wait_ns = std::clamp<int64_t>(*p.wake_by_ns - monotonic_ns(), 0, wait_ns);
    if (wait_ns <= 0) return false;
    if (p.source && p.source->waits_for_reports()) return device_wait(wait_ns);
    // A negative descriptor is one that poll passes over.
    pollfd fds[2] = {{p.watch_terminal ? STDIN_FILENO : -1, POLLIN, 0}, {-1, POLLIN, 0}};
    nfds_t count = 1;
    if (p.source && p.source->event_fd() >= 0) {
        fds[1].fd = p.source->event_fd();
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
    LinePort& p = line_port();
    if (!p.source) return;
    if (p.source->waits_for_reports()) {
        if (const auto at = p.source->wait_for_report(0)) {
            p.reported_rise_ns = at;
            pacer_reported(p.pacer);
        }
        return;
    }
    if (p.source->event_fd() < 0) return;
    pollfd in{p.source->event_fd(), POLLIN, 0};
    if (poll(&in, 1, 0) == 1 && (in.revents & POLLIN)) take_reports();
}

// The read of the receiver's line just made found `high`: a change (or the first level) goes to
// the pacer and to every observer, once. A fall the read did not see itself comes with the
// latest time it can have had (found_by_ns).
void tell_change(bool high, bool line, std::optional<int64_t> found_by_ns = std::nullopt) {
    LinePort& p = line_port();
    const bool first = !p.have_level;
    if (!first && high == p.level) return;
    if (!first && line && !p.pacer.reported && !found_by_ns) take_pending_reports();
    const int64_t now = monotonic_ns();
    const int64_t seen = std::max(found_by_ns.value_or(now), p.read_ns);
    LineChange change;
    change.high = high;
    // The device's time is for a rise only: what it reports is a change towards a pulse.
    const bool device_timed = !first && high && p.reported_rise_ns;
    change.monotonic_ns = device_timed ? *p.reported_rise_ns : seen;
    // A change the device reported came just before the report; one nothing reported, at any
    // time since the read before.
    change.uncertainty_ns = device_timed || first || p.pacer.reported ? 0 : seen - p.read_ns;
    // An upside-down line's fall that the reads planned around it found: halfway between the
    // read that saw it high and the one that saw it low, where they lay close together.
    if (!first && !high && line && !found_by_ns && change.uncertainty_ns > 0 &&
        change.uncertainty_ns <= pace_fall_timed_ns && pacer_plans_fall_reads(p.pacer)) {
        change.monotonic_ns = seen - change.uncertainty_ns / 2;
    }
    change.realtime_ns = realtime_ns() - (now - change.monotonic_ns);
    change.serial = first ? 0 : ++p.changes;
    p.have_level = true;
    p.level = high;
    pacer_line_changed(p.pacer, high, change.monotonic_ns, first, change.uncertainty_ns);
    for (LineObserver* o : p.observers) o->line_changed(change);
}

// A pulse read at planned times found high again after the device reported a rise: the line fell
// and rose between the reads, unseen (a spike that ran into the pulse, a drop-out, a pulse's end
// and a spike after it). The program then reads the fall first, and the rise after it.
bool rose_again(uint8_t value) {
    LinePort& p = line_port();
    if (p.watched_port != p.status_port || !p.have_level || !p.level) return false;
    if ((value & lpt_status_ack) == 0) return false;
    if (!pacer_plans_pulse_reads(p.pacer) && !pacer_plans_fall_reads(p.pacer)) return false;
    if (!p.pacer.reported) take_pending_reports();
    return p.pacer.reported && p.reported_rise_ns;
}

}  // namespace

void line_port_use(std::unique_ptr<LineSource> source, uint16_t status_port) {
    LinePort& p = line_port();
    p.status_port = status_port;
    p.pacer = make_poll_pacer(source->event_fd() >= 0 || source->waits_for_reports());
    p.source = std::move(source);
    if (!p.watched_port) p.watched_port = status_port;
    release_target.store(p.source.get());
    if (p.source->waits_for_reports()) start_key_watch();
}

void line_port_watch(uint16_t status_port) {
    line_port().watched_port = status_port;
}

void line_port_observe(LineObserver& observer) {
    line_port().observers.push_back(&observer);
}

uint32_t line_port_last_change() {
    return line_port().changes;
}

uint8_t line_port_in(uint16_t port, bool& terminal_input) {
    LinePort& p = line_port();
    terminal_input = false;
    const int64_t wait = pacer_wait_ns(p.pacer, port, monotonic_ns());
    if (wait > 0) terminal_input = idle_wait(wait);

    uint8_t value = 0xFF;
    const bool line = p.source && port == p.status_port;
    bool fell_unseen = false;
    if (line) {
        value = p.source->status();
        fell_unseen = rose_again(value);
    } else if (p.source) {
        value = port == lpt_data_port(p.status_port) ? p.data : 0xFF;
    } else {
        value = port_read(port);
    }
    if (fell_unseen) {
        // The fall now, found by this read; the rise, with the device's time, at the next.
        value = static_cast<uint8_t>(value & ~lpt_status_ack);
        p.pacer.reported = false;
        tell_change(false, line, *p.reported_rise_ns);
        p.read_ns = monotonic_ns();
        pacer_read(p.pacer, port, value);
        p.pacer.reported = true;
        return value;
    }
    if (p.watched_port == port) {
        tell_change((value & lpt_status_ack) != 0, line);
        p.read_ns = monotonic_ns();
    }
    pacer_read(p.pacer, port, value);
    p.reported_rise_ns.reset();
    return value;
}

void line_port_out(uint16_t port, uint8_t value) {
    LinePort& p = line_port();
    line_port_pace_reset();
    if (!p.source) {
        port_write(port, value);
        return;
    }
    if (port != lpt_data_port(p.status_port)) return;
    p.data = value;
    p.source->supply(value);
}

void line_port_wake_by(std::optional<int64_t> monotonic_ns) {
    line_port().wake_by_ns = monotonic_ns;
}

void line_port_watch_terminal(bool watch) {
    line_port().watch_terminal = watch;
}

void line_port_pace_reset() {
    pacer_reset(line_port().pacer);
}

bool line_port_wait_for_change(uint16_t port, uint16_t at_most_ms, uint16_t same_ms,
                               bool& terminal_input) {
    LinePort& p = line_port();
    terminal_input = false;
    if (!p.source || port != p.status_port) return false;
    int64_t wait = static_cast<int64_t>(at_most_ms) * 1'000'000;
    if (!pacer_trusts_next_report(p.pacer, port)) {
        // A pulse whose end nothing reports: read at its planned times, not at every poll, and
        // no later than the program's own choice of wait may turn. Upside down, a high between
        // pulses: read where the next one begins; the program's choices up to there are all of
        // how often to read the line, which the plan makes.
        const int64_t now = monotonic_ns();
        const std::optional<int64_t> pulse = pacer_pulse_read_wait_ns(p.pacer, port, now);
        const std::optional<int64_t> fall =
            pulse ? std::nullopt : pacer_fall_read_wait_ns(p.pacer, port, now);
        if (!pulse && !fall) return false;
        wait = std::min(wait, pulse ? *pulse : *fall);
        if (pulse && same_ms > 0) wait = std::min(wait, static_cast<int64_t>(same_ms) * 1'000'000);
    }
    if (!p.pacer.reported) terminal_input = idle_wait(wait);
    pacer_reset(p.pacer);
    return true;
}

void line_port_release() {
    if (LineSource* source = release_target.load()) source->release();
}
