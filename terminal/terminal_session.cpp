// The terminal's settings, taken at the start and put back at every way out. The signal handlers
// use only what is safe there: tcsetattr, write, raise, _exit, and strings made up beforehand.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "calendar/monotonic_clock.hpp"
#include "terminal/terminal.hpp"
#include "textkit/errno_text.hpp"

namespace {

constexpr int in_fd = STDIN_FILENO;
constexpr int out_fd = STDOUT_FILENO;

// What the terminal's signal handlers reach: made up beforehand, with the handlers' signals
// held while it is written.
struct TerminalSession {
    termios saved_settings{};
    termios raw_settings{};
    volatile sig_atomic_t taken = 0;
    volatile sig_atomic_t resumed = 0;
    volatile sig_atomic_t finished = 0;  // restored for good: a later SIGCONT takes nothing back
    volatile sig_atomic_t resized = 0;
    volatile sig_atomic_t defer_exit = 0;   // an exit signal is noted, not acted on at once
    volatile sig_atomic_t exit_signal = 0;  // the exit signal noted
    // Scroll region over the window (see region_off).
    char region_on[48] = "";
    char program[64] = "zeitfang";
    // Where the cursor goes when the terminal is given back: the start of the row below the
    // last row the program left text on, so that the shell's prompt covers none of it.
    char leave_cursor[48] = "";
    void (*volatile exit_hook)() = nullptr;
};
// A signal handler may not call a function whose static it would have to start (the guard is
// not safe there): this one object stands at namespace scope, made before main.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): reached by signal handlers
TerminalSession term;

// Setting the scroll region moves the cursor home, so the cursor is saved and restored around it
// (ESC 7, ESC 8); this puts back the whole terminal.
constexpr char region_off[] = "\0337\033[r\0338";

const int exit_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void run_exit_hook() {
    void (*hook)() = term.exit_hook;
    term.exit_hook = nullptr;
    if (hook) hook();
}

void write_raw(const char* bytes, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(out_fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<size_t>(n);
    }
}

void put_back() {
    if (!term.taken) return;
    term.taken = 0;
    write_raw(region_off, sizeof region_off - 1);
    write_raw(term.leave_cursor, std::strlen(term.leave_cursor));
    tcsetattr(in_fd, TCSADRAIN, &term.saved_settings);
}

void take_back() {
    tcsetattr(in_fd, TCSADRAIN, &term.raw_settings);
    write_raw(term.region_on, std::strlen(term.region_on));
    term.taken = 1;
}

// Started through a wrapper shell (bash -c '...; echo'), the wrapper stops at Ctrl-Z at once and
// the user's shell takes the terminal back while our handler still runs. The terminal is then
// the shell's, set up its own way: we leave its settings alone. (The handlers run with SIGTTOU
// held back, so that a terminal call of ours from the background never stops us: a stop there
// would be lifted by fg's SIGCONT, and the handler's own stop would follow it at once.)
bool in_foreground() {
    const pid_t owner = tcgetpgrp(in_fd);
    return owner < 0 || owner == getpgrp();
}

void on_exit_signal(int sig) {
    run_exit_hook();
    put_back();
    if (term.defer_exit && !term.exit_signal) {
        // The caller writes what the run gathered and ends; a second signal ends at once.
        term.exit_signal = sig;
        term.finished = 1;
        return;
    }
    _exit(128 + sig);
}

void on_abort(int sig) {
    run_exit_hook();
    put_back();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void on_stop(int sig) {
    const int saved_errno = errno;
    if (in_foreground()) {
        put_back();
    } else if (term.taken) {
        // The shell has the terminal already; only our scroll region is left to lift.
        term.taken = 0;
        write_raw(region_off, sizeof region_off - 1);
    }
    // Stop as the default action would, now that the terminal is the shell's again; the
    // handler goes on from here after SIGCONT.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    struct sigaction mine {};
    sigaction(sig, &dfl, &mine);
    sigset_t just_this;
    sigemptyset(&just_this);
    sigaddset(&just_this, sig);
    sigprocmask(SIG_UNBLOCK, &just_this, nullptr);
    std::raise(sig);
    sigaction(sig, &mine, nullptr);
    errno = saved_errno;
}

void on_continue(int) {
    if (term.finished) return;
    const int saved_errno = errno;
    // Continued in the background (bg): the terminal stays the shell's until fg continues us.
    if (in_foreground()) {
        take_back();
        term.resumed = 1;
    }
    errno = saved_errno;
}

void on_resize(int) {
    term.resized = 1;
}

void install(int sig, void (*handler)(int)) {
    struct sigaction a {};
    a.sa_handler = handler;
    sigemptyset(&a.sa_mask);
    // While one handler runs, none of the others may touch the terminal.
    for (const int s : exit_signals) sigaddset(&a.sa_mask, s);
    sigaddset(&a.sa_mask, SIGTSTP);
    sigaddset(&a.sa_mask, SIGCONT);
    sigaddset(&a.sa_mask, SIGTTOU);
    sigaction(sig, &a, nullptr);
}

// The signals whose handlers write to the terminal: held back while a write is under way, so
// that no sequence of ours is cut in two.
sigset_t terminal_signals() {
    sigset_t s;
    sigemptyset(&s);
    for (const int sig : exit_signals) sigaddset(&s, sig);
    sigaddset(&s, SIGTSTP);
    sigaddset(&s, SIGCONT);
    sigaddset(&s, SIGTTOU);
    return s;
}

// Holds the terminal's signals back for as long as it lives.
class TerminalSignalsHeld {
  public:
    TerminalSignalsHeld() {
        const sigset_t held = terminal_signals();
        sigprocmask(SIG_BLOCK, &held, &before_);
    }
    ~TerminalSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
    TerminalSignalsHeld(const TerminalSignalsHeld&) = delete;
    TerminalSignalsHeld& operator=(const TerminalSignalsHeld&) = delete;

  private:
    sigset_t before_{};
};

int64_t monotonic_ms() {
    return monotonic_ns() / 1'000'000;
}

// Bytes that arrive within wait_ms, until the cursor report is among them.
std::optional<TerminalCursor> ask_cursor(std::vector<uint8_t>& typeahead) {
    static constexpr char question[] = "\033[6n";
    write_raw(question, sizeof question - 1);
    const int64_t deadline = monotonic_ms() + cursor_answer_wait_ms;
    for (;;) {
        const int64_t left = deadline - monotonic_ms();
        if (left <= 0) return std::nullopt;
        pollfd p{in_fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(p.revents & POLLIN)) return std::nullopt;
        uint8_t buffer[256];
        const ssize_t n = ::read(in_fd, buffer, sizeof buffer);
        if (n <= 0) return std::nullopt;
        typeahead.insert(typeahead.end(), buffer, buffer + n);
        if (auto cursor = take_cursor_report(typeahead)) return cursor;
    }
}

}  // namespace

Result<void> terminal_usable(std::string_view program_name) {
    const std::string name(program_name);
    if (!isatty(in_fd) || !isatty(out_fd)) {
        return refused(name + ": Standardeingabe und Standardausgabe müssen ein Terminal sein.");
    }
    winsize size{};
    if (ioctl(out_fd, TIOCGWINSZ, &size) != 0) size = {};
    if (size.ws_col < 80 || size.ws_row < 25) {
        return refused(name + ": Das Terminal ist " + std::to_string(size.ws_col) + "x" +
                       std::to_string(size.ws_row) + " Zeichen groß, nötig sind mindestens 80x25.");
    }
    return {};
}

TerminalStart terminal_take(std::string_view program_name) {
    std::snprintf(term.program, sizeof term.program, "%.*s", static_cast<int>(program_name.size()),
                  program_name.data());
    tcgetattr(in_fd, &term.saved_settings);
    term.raw_settings = term.saved_settings;
    // Every key as it is typed, no echo, Enter as CR, no flow control. ISIG stays: Ctrl-C and
    // Ctrl-Z reach the handlers below. Output processing is left as it was.
    term.raw_settings.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    term.raw_settings.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
    term.raw_settings.c_cc[VMIN] = 0;
    term.raw_settings.c_cc[VTIME] = 0;

    winsize size{};
    ioctl(out_fd, TIOCGWINSZ, &size);
    term.leave_cursor[0] = '\0';

    for (const int sig : exit_signals) {
        // A signal ignored by whoever started us (nohup) stays ignored.
        struct sigaction before {};
        sigaction(sig, nullptr, &before);
        if (before.sa_handler != SIG_IGN) install(sig, on_exit_signal);
    }
    install(SIGABRT, on_abort);
    install(SIGTSTP, on_stop);
    install(SIGCONT, on_continue);
    install(SIGWINCH, on_resize);

    tcsetattr(in_fd, TCSADRAIN, &term.raw_settings);
    term.taken = 1;

    TerminalStart start;
    const std::optional<TerminalCursor> cursor = ask_cursor(start.typeahead);
    start.cursor_answered = cursor.has_value();
    start.window = place_window(size.ws_row, cursor);

    terminal_set_window(start.window.top);
    return start;
}

void terminal_set_window(uint16_t top) {
    const TerminalSignalsHeld held;
    if (top == 0) {
        term.region_on[0] = '\0';
        write_raw(region_off, sizeof region_off - 1);
    } else {
        std::snprintf(term.region_on, sizeof term.region_on, "\0337\033[%u;%ur\0338",
                      static_cast<unsigned>(top), static_cast<unsigned>(top + 24));
        write_raw(term.region_on, std::strlen(term.region_on));
    }
}

bool terminal_take_resized() {
    if (!term.resized) return false;
    term.resized = 0;
    return true;
}

TerminalSize terminal_size() {
    winsize size{};
    if (ioctl(out_fd, TIOCGWINSZ, &size) != 0) return {};
    return {size.ws_col, size.ws_row};
}

void terminal_restore() {
    const TerminalSignalsHeld held;
    term.finished = 1;
    put_back();
}

void terminal_leave_below(uint16_t row) {
    const uint16_t terminal_rows = terminal_size().rows;
    const TerminalSignalsHeld held;
    if (row == 0) {
        term.leave_cursor[0] = '\0';
    } else if (terminal_rows > 0 && row >= terminal_rows) {
        // Below the terminal's last row: a line feed there scrolls a fresh row in.
        std::snprintf(term.leave_cursor, sizeof term.leave_cursor, "\033[%u;1H\r\n",
                      static_cast<unsigned>(terminal_rows));
    } else {
        std::snprintf(term.leave_cursor, sizeof term.leave_cursor, "\033[%u;1H",
                      static_cast<unsigned>(row + 1));
    }
}

bool terminal_take_resumed() {
    if (!term.resumed) return false;
    term.resumed = 0;
    return true;
}

void terminal_defer_exit_signals() {
    term.defer_exit = 1;
}

int terminal_exit_signal() {
    return term.exit_signal;
}

void terminal_write(std::string_view bytes) {
    // The terminal is the shell's again once an exit signal has been noted.
    if (term.exit_signal) return;
    const TerminalSignalsHeld held;
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(out_fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            pollfd w{out_fd, POLLOUT, 0};
            poll(&w, 1, -1);
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            run_exit_hook();
            put_back();
            std::fprintf(stderr, "%s: Ausgabe auf das Terminal fehlgeschlagen: %s\n", term.program,
                         errno_words(error).c_str());
            _exit(2);
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
}

void terminal_set_exit_hook(void (*hook)()) {
    term.exit_hook = hook;
}

void terminal_exit(int code) {
    {
        const sigset_t held = terminal_signals();
        sigset_t before;
        sigprocmask(SIG_BLOCK, &held, &before);
        run_exit_hook();
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    terminal_restore();
    std::exit(code);
}
