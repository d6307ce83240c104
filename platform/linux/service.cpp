#include "platform/linux/service.hpp"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

#include "lines/line_source.hpp"
#include "platform/linux/daemon_feed.hpp"
#include "platform/linux/line_port.hpp"
#include "platform/linux/line_recorder.hpp"
#include "platform/linux/notify_socket.hpp"
#include "platform/linux/service_files.hpp"
#include "terminal/terminal.hpp"
#include "textkit/cp437.hpp"
#include "textkit/printable_line.hpp"

namespace {

constexpr int64_t ns_per_s = 1'000'000'000;
// How often the status file is replaced, and how often the service manager hears the state
// when nothing happens: each at least once a minute.
constexpr int64_t status_every_ns = 10 * ns_per_s;
constexpr int64_t notify_every_ns = 30 * ns_per_s;
// The recording more often: a run killed (by the watchdog, say) leaves all but its last seconds.
constexpr int64_t flush_every_ns = 5 * ns_per_s;
// A line without a change for this long has lost its module or its signal.
constexpr int64_t quiet_after_ns = 20 * ns_per_s;
// Lost samples are told at most this often per output.
constexpr int64_t lost_told_every_ns = 60 * ns_per_s;

struct Service final : LineObserver {
    void line_changed(const LineChange& change) override;

    bool open = false;
    ServiceOptions options;
    NotifySocket notify = NotifySocket::from_environment();
    std::unique_ptr<LineRecorder> recorder;
    bool recorder_failed = false;
    ScreenWatch watch;
    bool mark_wait_told = false;
    bool mark_found_told = false;
    StatusFigures figures;
    ReceiverFigures receiver;  // as the receiver last told them
    std::string state = "gestartet";
    bool status_failed = false;

    int64_t next_second_ns = 0;
    int64_t last_watchdog_ns = 0;
    int64_t last_status_ns = 0;
    int64_t last_notify_ns = 0;
    int64_t last_flush_ns = 0;

    bool have_level = false;
    bool level_high = false;
    int64_t last_edge_ns = 0;
    bool inverted_before = false;
    bool quiet_told = false;
    std::optional<bool> lock_before;
    bool lock_ever = false;
    std::string awaited;  // what the start waits for, once told
    std::vector<uint64_t> lost_told;
    std::vector<int64_t> lost_told_ns;
    bool clock_refusal_told = false;
};

Service& service() {
    static Service s;
    return s;
}

// Every change of the line: the recording, the count of edges, the line's silence.
void Service::line_changed(const LineChange& change) {
    if (recorder && !recorder_failed) {
        recorder->read(change.high, change.monotonic_ns, change.realtime_ns);
    }
    if (change.serial != 0) ++figures.line_edges;
    if (quiet_told) service_log("Die Leitung wechselt wieder.");
    quiet_told = false;
    have_level = true;
    level_high = change.high;
    last_edge_ns = change.monotonic_ns;
}

// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): set by a signal handler
volatile sig_atomic_t headless_signal = 0;

int64_t now_ns(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<int64_t>(t.tv_sec) * ns_per_s + t.tv_nsec;
}

void on_headless_signal(int sig) {
    if (headless_signal == 0) {
        headless_signal = sig;  // the receive loop ends the run at its next poll
        return;
    }
    // A second one: the loop did not come round; give the line back and go.
    line_port_release();
    _exit(128 + sig);
}

void take_headless_signals() {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before {};
        sigaction(sig, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;  // nohup's choice stays
        struct sigaction a {};
        a.sa_handler = &on_headless_signal;
        sigemptyset(&a.sa_mask);
        sigaction(sig, &a, nullptr);  // no SA_RESTART: a wait for the line ends at once
    }
    // A log reader that goes away must not end the receiver.
    std::signal(SIGPIPE, SIG_IGN);
}

const char* signal_name(int sig) {
    switch (sig) {
        case SIGTERM:
            return "SIGTERM";
        case SIGINT:
            return "SIGINT";
        case SIGHUP:
            return "SIGHUP";
        case SIGQUIT:
            return "SIGQUIT";
        default:
            return "ein Signal";
    }
}

// One datagram to the service manager; what went wrong with it, told once, into the log.
void notify(const std::string& message) {
    Service& s = service();
    s.notify.send(message);
    for (const std::string& notice : s.notify.take_notices()) service_log(notice);
}

StatusFigures current_figures() {
    Service& s = service();
    StatusFigures f = s.figures;
    f.outputs = daemon_feed_figures();
    add_receiver_figures(s.receiver, f);
    return f;
}

std::string status_line(const StatusFigures& f) {
    std::string text = service().state;
    // A sentence's full stop goes before the figures; an ellipsis ("Warte auf
    // Synchronisation...") stays whole.
    if (text.ends_with('.') && !text.ends_with("...")) text.pop_back();
    if (f.lock_held) text += *f.lock_held ? "; Sekundentakt gehalten" : "; kein Sekundentakt";
    if (f.seconds_sure_last_minute) {
        text += ", " + std::to_string(*f.seconds_sure_last_minute) + " von 60 Sekunden sicher";
    }
    text += "; " + std::to_string(f.minutes_shown) +
            (f.minutes_shown == 1 ? " Minute angezeigt" : " Minuten angezeigt");
    return text;
}

void notify_status(int64_t now) {
    Service& s = service();
    if (!s.notify.active()) return;
    notify("STATUS=" + status_line(current_figures()));
    s.last_notify_ns = now;
}

void write_status(int64_t now) {
    Service& s = service();
    if (s.options.status.empty()) return;
    s.last_status_ns = now;
    const Result<void> written = replace_file(s.options.status, prometheus_text(current_figures()));
    if (!written && !s.status_failed) {
        service_log("--status " + s.options.status + ": " + written.refusal() + ".");
    }
    s.status_failed = !written;
}

void flush_record(int64_t now) {
    Service& s = service();
    s.last_flush_ns = now;
    if (!s.recorder || s.recorder_failed) return;
    if (const Result<void> flushed = s.recorder->flush(); !flushed) {
        s.recorder_failed = true;
        service_log("--record " + s.options.record + ": " + flushed.refusal() +
                    "; die Aufnahme endet.");
    }
}

// Once a second: what the program's figures and the outputs tell that is worth a line.
void each_second(int64_t now) {
    Service& s = service();
    const StatusFigures f = current_figures();
    if (f.lock_held && f.lock_held != s.lock_before) {
        if (*f.lock_held) {
            service_log(s.lock_ever ? "Sekundentakt wieder gefunden." : "Sekundentakt gefunden.");
            s.lock_ever = true;
        } else if (s.lock_before) {
            service_log("Sekundentakt verloren.");
        }
    }
    s.lock_before = f.lock_held;
    if (s.have_level && !s.quiet_told && now - s.last_edge_ns >= quiet_after_ns) {
        s.quiet_told = true;
        // Stuck high: a module that lost its signal and holds its output, or a line shorted;
        // stuck low: no signal, or the module is off the line.
        service_log("Die Leitung ist seit " + std::to_string(quiet_after_ns / ns_per_s) +
                    " s ohne Wechsel, " + (s.level_high ? "hoch" : "tief") +
                    ": kein Signal, oder der Empfänger ist ab.");
    }
    // /FILTER reads a module whose output stage inverts the other way round, by itself.
    if (s.receiver.line_inverted != s.inverted_before) {
        s.inverted_before = s.receiver.line_inverted;
        service_log(s.receiver.line_inverted
                        ? "Die Leitung ist invertiert (hoch zwischen den Pulsen); sie wird "
                          "andersherum gelesen."
                        : "Die Leitung steht wieder richtig herum.");
    }
    s.lost_told.resize(f.outputs.size(), 0);
    s.lost_told_ns.resize(f.outputs.size(), -lost_told_every_ns);
    for (size_t i = 0; i < f.outputs.size(); ++i) {
        const OutputFigures& o = f.outputs[i];
        if (o.lost > s.lost_told[i] && now - s.lost_told_ns[i] >= lost_told_every_ns) {
            service_log(std::to_string(o.lost) + " von " + std::to_string(o.sent) +
                        " Zeitproben an " + o.target + " verloren.");
            s.lost_told[i] = o.lost;
            s.lost_told_ns[i] = now;
        }
    }
    if (now - s.last_status_ns >= status_every_ns) write_status(now);
    if (now - s.last_notify_ns >= notify_every_ns) notify_status(now);
    if (now - s.last_flush_ns >= flush_every_ns) flush_record(now);
}

}  // namespace

ServiceOptions service_options_of(const LinuxOptions& options, uint16_t status_port,
                                  const std::string& source) {
    ServiceOptions service;
    service.headless = options.headless;
    service.record = options.record;
    service.status = options.status;
    if (const Result<LineSpec> spec = parse_line_spec(options.line); spec) {
        service.line_device = spec->path;
    }
    service.ntp_sock = options.ntp_sock;
    service.source = source;
    service.status_port = status_port;
    return service;
}

Result<void> service_open(const ServiceOptions& options) {
    Service& s = service();
    s.open = true;
    s.options = options;
    s.figures.started_at = static_cast<double>(now_ns(CLOCK_REALTIME)) / ns_per_s;
    // Only checked here: a start refused later (the device, the ports) leaves the user's files
    // as they were. They are written from service_ready() on.
    if (Result<void> usable = check_service_files(
            {options.record, options.status, options.line_device, options.ntp_sock});
        !usable) {
        return usable;
    }
    line_port_watch(options.status_port);
    line_port_observe(s);
    if (options.headless) {
        take_headless_signals();
        // Standard input may be anything (/dev/null is always readable): nothing waits on it.
        line_port_watch_terminal(false);
    }
    return {};
}

bool service_wanted() {
    return service().open;
}

bool service_headless() {
    return service().open && service().options.headless;
}

void service_ready() {
    Service& s = service();
    if (!s.open) return;
    const int64_t now = now_ns(CLOCK_MONOTONIC);
    s.next_second_ns = now + ns_per_s;
    s.last_watchdog_ns = s.last_status_ns = s.last_notify_ns = s.last_flush_ns = now;
    if (!s.options.record.empty()) {
        Result<std::unique_ptr<LineRecorder>> opened =
            LineRecorder::open(s.options.record, s.options.source, now, now_ns(CLOCK_REALTIME));
        if (opened) {
            s.recorder = std::move(*opened);
        } else {
            service_log("--record " + s.options.record + ": " + opened.refusal() + ".");
        }
    }
    write_status(now);
    if (s.options.headless) {
        service_log("ohne Terminal gestartet, der Empfänger an " + s.options.source +
                    "; Ende mit SIGTERM, SIGINT oder SIGHUP.");
    }
    // What the environment named that cannot be used, before the first datagram's own fate.
    for (const std::string& notice : s.notify.take_notices()) service_log(notice);
    if (s.notify.active()) notify("READY=1\nSTATUS=" + status_line(current_figures()));
}

void service_wait(const std::string& what, const std::string& reason) {
    Service& s = service();
    if (s.awaited != what) {
        s.awaited = what;
        service_log(reason + " Warte darauf, neuer Versuch alle " +
                    std::to_string(service_wait_seconds) + " s.");
        s.state = "Warte auf " + what;
        if (s.notify.active()) notify("STATUS=" + s.state);
    }
    const int64_t until = now_ns(CLOCK_MONOTONIC) + service_wait_seconds * ns_per_s;
    for (;;) {
        if (headless_signal != 0) {
            service_log(std::string("beendet durch ") + signal_name(headless_signal) + ".");
            service_exit(0);
        }
        const int64_t now = now_ns(CLOCK_MONOTONIC);
        if (now >= until) return;
        int64_t next = until;
        if (const auto usec = s.notify.watchdog_usec()) {
            if (now - s.last_watchdog_ns >= *usec * 1000 / 2) {
                notify("WATCHDOG=1");
                s.last_watchdog_ns = now;
            }
            next = std::min(next, s.last_watchdog_ns + *usec * 1000 / 2);
        }
        // A signal ends the sleep at once (its handler is installed without SA_RESTART).
        const int64_t sleep_ns = std::max<int64_t>(next - now, 1'000'000);
        timespec pause{static_cast<time_t>(sleep_ns / ns_per_s),
                       static_cast<long>(sleep_ns % ns_per_s)};
        nanosleep(&pause, nullptr);
    }
}

Result<void> service_open_daemon_feed(const LinuxOptions& options) {
    for (;;) {
        Result<void> fed = open_daemon_feed(options);
        if (fed) return fed;
        const std::optional<std::string> awaited =
            service_headless() ? daemon_feed_awaited(options) : std::nullopt;
        if (!awaited) return fed;
        service_wait(*awaited, fed.refusal());
    }
}

void service_receiver_figures(const ReceiverFigures& figures) {
    service().receiver = figures;
}

void service_log(const std::string& line) {
    if (!service_headless()) return;
    // A path or a device's name in it may hold control characters: shown as '?', as the
    // refusals show them, so that one event stays one line and the log's reader is not steered.
    const std::string text = "zeitfang: " + printable_line(line) + "\n";
    // One write per line, so that lines from elsewhere on the same log never cut into it.
    const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    (void)n;
}

void service_row_finished(const TextScreen& screen, uint8_t row) {
    Service& s = service();
    if (!s.open) return;
    const std::optional<std::string> line = s.watch.row_finished(screen, row);
    // The banner's hint at ESC is for a person at the keyboard; a service has none.
    if (line && line->find("ESC") == std::string::npos) service_log(*line);
}

void service_mark_wait(MarkWait state) {
    Service& s = service();
    if (!s.open) return;
    // The start's wait and its end, once each: a search again later is the receiver's own.
    if (state == MarkWait::waiting && !s.mark_wait_told) {
        s.mark_wait_told = true;
        s.state = "Warte auf Synchronisation...";
    } else if (state == MarkWait::found && s.mark_wait_told && !s.mark_found_told) {
        s.mark_found_told = true;
        s.state = "Minutenmarke gefunden.";
    } else {
        return;
    }
    service_log(s.state);
}

void service_minute_shown(const MinuteShown& minute) {
    Service& s = service();
    if (!s.open) return;
    const std::string text = cp437_text_to_utf8(minute.text.view());
    service_log(text);
    s.state = text;
    ++s.figures.minutes_shown;
    s.figures.last_minute_shown_at = static_cast<double>(now_ns(CLOCK_REALTIME)) / ns_per_s;
    if (minute.utc_minute) s.figures.last_minute_utc_s = *minute.utc_minute * 60;
    const int64_t now = now_ns(CLOCK_MONOTONIC);
    notify_status(now);
    write_status(now);
    flush_record(now);
}

void service_clock_set(bool time_of_day, const std::string& what, int error) {
    Service& s = service();
    if (!s.open) return;
    if (error == 0) {
        if (time_of_day) ++s.figures.clock_settings;
        service_log(what + ".");
    } else if (!s.clock_refusal_told) {
        s.clock_refusal_told = true;
        service_log("Die Uhr lässt sich nicht stellen: " + file_error_text(error) + ".");
    }
}

void service_poll() {
    Service& s = service();
    if (!s.open) return;
    const int sig = s.options.headless ? static_cast<int>(headless_signal) : terminal_exit_signal();
    if (sig != 0) {
        service_log(std::string("beendet durch ") + signal_name(sig) + ".");
        service_exit(s.options.headless ? 0 : 128 + sig);
    }
    const int64_t now = now_ns(CLOCK_MONOTONIC);
    if (const auto usec = s.notify.watchdog_usec()) {
        if (now - s.last_watchdog_ns >= *usec * 1000 / 2) {
            notify("WATCHDOG=1");
            s.last_watchdog_ns = now;
        }
        // The next one is due then: the line's waits end by it.
        line_port_wake_by(s.last_watchdog_ns + *usec * 1000 / 2);
    }
    if (now < s.next_second_ns) return;
    s.next_second_ns = now + ns_per_s;
    each_second(now);
}

void service_exit(int code) {
    Service& s = service();
    if (s.open && s.notify.active()) notify("STOPPING=1");
    line_port_release();
    // What reached the time daemon is told below the restored terminal, not on the screen.
    terminal_restore();
    if (s.open) {
        const int64_t now = now_ns(CLOCK_MONOTONIC);
        flush_record(now);
        s.recorder.reset();
        write_status(now);
    }
    daemon_feed_report(stderr, "zeitfang");
    std::exit(code);
}
