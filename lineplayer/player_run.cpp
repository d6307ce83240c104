// The command runs with the stand-in preloaded (LD_PRELOAD, see line_shim.cpp) and, as a process
// group of its own, holds the terminal while it runs; SIGTERM and SIGHUP to the player end the
// group as a whole. The line's time begins at the command's first open of the device.
#include "lineplayer/player_run.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "calendar/monotonic_clock.hpp"
#include "lineplayer/command_guard.hpp"
#include "lineplayer/shared_timeline.hpp"
#include "lineplayer/stand_in_device.hpp"
#include "lines/line_source.hpp"
#include "signal/edge_file.hpp"
#include "textkit/errno_text.hpp"
#include "textkit/output_path.hpp"
#include "textkit/printable_line.hpp"

#ifndef LINE_PLAYER_SHIM_INSTALLED
#define LINE_PLAYER_SHIM_INSTALLED "../lib/zeitfang/line-player-shim.so"
#endif

namespace {

std::string own_directory() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string dir(path);
    return dir.substr(0, dir.rfind('/'));
}

// Beside the player in the build; under the library directory when installed.
Result<std::string> shim_path() {
    const std::string dir = own_directory();
    for (const std::string& candidate :
         {dir + "/line-player-shim.so", dir + "/" + LINE_PLAYER_SHIM_INSTALLED}) {
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    return refused("die Bibliothek line-player-shim.so ist weder neben dem Programm noch unter " +
                   dir + "/" + LINE_PLAYER_SHIM_INSTALLED);
}

// Where the pulses the stand-in measures begin (us from the start).
std::vector<int64_t> pulse_starts_of(const EdgeList& edges) {
    const std::vector<Edge> changes = level_changes(edges);
    std::vector<int64_t> starts;
    for (const LinePulse& p : line_pulses(changes)) {
        if (p.length_us >= pulse_shortest_us) starts.push_back(changes[p.edge].at);
    }
    return starts;
}

// How late this machine wakes a sleeping process at the instants the pulses begin, while the
// program runs: what any program that sleeps until an edge must add to it. Ends with the child.
std::vector<double> machine_wake_lateness(int exited, int64_t start_ns,
                                          const std::vector<int64_t>& starts) {
    std::vector<double> late_ms;
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    if (timer < 0 || exited < 0) return late_ms;
    for (const int64_t at_us : starts) {
        const int64_t at = start_ns + at_us * 1000;
        if (at < monotonic_ns()) continue;
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
        timerfd_settime(timer, TFD_TIMER_ABSTIME, &when, nullptr);
        pollfd fds[2] = {{timer, POLLIN, 0}, {exited, POLLIN, 0}};
        while (poll(fds, 2, -1) < 0 && errno == EINTR) {
        }
        if (fds[1].revents) break;
        late_ms.push_back(static_cast<double>(monotonic_ns() - at) / 1e6);
        uint64_t expired = 0;
        (void)read(timer, &expired, sizeof expired);
    }
    close(timer);
    return late_ms;
}

// The file the command's name runs: the name itself with a slash in it, else the first
// executable file of that name on PATH. Empty when there is none (execvp then says so).
std::string executable_of(const std::string& name) {
    if (name.find('/') != std::string::npos) return name;
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t from = 0;
    for (;;) {
        const size_t colon = dirs.find(':', from);
        const std::string dir =
            dirs.substr(from, colon == std::string::npos ? colon : colon - from);
        std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        if (colon == std::string::npos) return "";
        from = colon + 1;
    }
}

// The loader runs a program that gains rights on its start (file capabilities, setuid or setgid
// to another user) without LD_PRELOAD: the stand-in would not be there, and the program would
// open the real device. Gives why, or nothing.
std::string why_the_loader_skips_the_stand_in(const std::string& file) {
    struct stat st {};
    if (file.empty() || stat(file.c_str(), &st) != 0) return "";
    if ((st.st_mode & S_ISUID) && st.st_uid != geteuid()) return "ist setuid";
    if ((st.st_mode & S_ISGID) && st.st_gid != getegid()) return "ist setgid";
    if (getuid() != 0 && getxattr(file.c_str(), "security.capability", nullptr, 0) >= 0) {
        return "trägt Dateifähigkeiten (setcap)";
    }
    return "";
}

// The outputs looked at before anything is opened: each a regular file or none yet (never a
// device node, FIFO, socket, directory or link written through), none of them the edge file
// played or another output. Changes nothing.
Result<void> check_outputs(const PlayerOptions& options) {
    struct Named {
        const char* name;
        const std::string& path;
    };
    const Named files[] = {{"die Flankendatei", options.edge_file},
                           {"--report", options.report},
                           {"--pulses", options.pulses},
                           {"--device-log", options.device_log}};
    std::vector<PathLook> looks;
    for (const Named& f : files)
        looks.push_back(f.path.empty() ? PathLook{} : look_at_path(f.path));
    for (size_t i = 1; i < std::size(files); ++i) {
        if (files[i].path.empty()) continue;
        for (size_t j = 0; j < i; ++j) {
            if (files[j].path.empty() || !same_file(looks[i], looks[j])) continue;
            return refused(std::string(files[i].name) + " und " + files[j].name +
                           " nennen eine Datei: " + files[i].path);
        }
        if (const std::string unfit = unfit_output_words(looks[i]); !unfit.empty()) {
            return refused(std::string(files[i].name) + " " + files[i].path + ": das ist " + unfit +
                           "; line-player schreibt nur eine gewöhnliche Datei oder legt "
                           "sie an");
        }
    }
    return {};
}

// An output named on the command line, opened before anything runs, so that one that cannot be
// written is refused at once instead of lost at the end. -1 for none asked for.
Result<int> open_output(const std::string& option, const std::string& path, int flags) {
    if (path.empty()) return -1;
    // No link followed and no wait on a FIFO put there since the look.
    const int fd =
        open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | flags, 0644);
    if (fd < 0) {
        return refused(option + " " + path + ": nicht zu schreiben (open: " + errno_name(errno) +
                       ")");
    }
    return fd;
}

// Waits until a process of the command has opened the device (the line's time then begins) or
// the command has ended; gives the start.
std::optional<int64_t> wait_for_start(int started, int exited, const SharedTimelineHeader& t) {
    pollfd fds[2] = {{started, POLLIN, 0}, {exited, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, exited >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || !(fds[0].revents & POLLIN)) return std::nullopt;
        char byte = 0;
        if (read(started, &byte, 1) != 1) return std::nullopt;
        return t.start_ns.load();
    }
}

// The command's process group, and the terminal it holds while it runs. The signal handlers
// below reach them, and a handler has no other way in than namespace-scope state.
pid_t command_group = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)
int terminal = -1;        // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): -1 or stdin

void give_terminal_to(pid_t group) {
    if (terminal < 0) return;
    // A call from the background would stop the caller: held back while it is made.
    sigset_t ttou, before;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetpgrp(terminal, group);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

CommandGuard guard;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): as above

// A signal meant for the player that would end it goes to the whole command, a wrapper shell's
// children too; the player ends when the command does. (Ctrl-C and Ctrl-\ from the terminal
// reach the command's group by themselves: it holds the terminal, the player does not.)
constexpr int passed_on[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

void pass_on(int sig) {
    if (command_group > 0) kill(-command_group, sig);
}

// The command stopped (Ctrl-Z): the player stops with it, so that the user's shell sees a
// stopped job and takes the terminal back; continued, it gives the terminal and the
// continuation on to the command. A command continued by another hand continues the player
// through the guard. Only system calls: it runs as SIGCHLD's handler.
void follow_stop(int) {
    const int saved_errno = errno;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(command_group), &info, WSTOPPED | WNOHANG) == 0 &&
        info.si_pid == command_group) {
        give_terminal_to(getpgrp());
        guard_follow_stop(guard, true);
        kill(getpid(), SIGSTOP);
        guard_follow_stop(guard, false);
        give_terminal_to(command_group);
        kill(-command_group, SIGCONT);
    }
    errno = saved_errno;
}

// The device: the one the command's --line names (its last --line, as the program reads it).
Result<LineSpec> device_of(const std::vector<std::string>& command) {
    std::string line_text;
    for (size_t k = 0; k < command.size(); ++k) {
        const std::string& a = command[k];
        if (a == "--line" && k + 1 < command.size()) line_text = command[k + 1];
        if (a.starts_with("--line=")) line_text = a.substr(7);
    }
    if (line_text.empty()) return refused("der Befehl nennt mit --line kein Gerät");
    Result<LineSpec> spec = parse_line_spec(line_text);
    if (!spec) return refused("--line " + line_text + ": " + spec.refusal());
    return spec;
}

// What the stand-in told, one line per pulse seen: its number, its beginning, the delay.
void read_rises(int rises_fd, PlayOutcome& outcome) {
    std::string seen;
    char buffer[65536];
    ssize_t n = 0;
    off_t at = 0;
    while ((n = pread(rises_fd, buffer, sizeof buffer, at)) > 0) {
        seen.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    std::istringstream in(seen);
    long index = 0;
    double began = 0;
    long long delay_us = 0;
    std::ostringstream out;
    out << "# pulse, its beginning (s), the delay until a read of the program showed it (us)\n";
    while (in >> index >> began >> delay_us) {
        outcome.delays_ms.push_back(static_cast<double>(delay_us) / 1000);
        out << index << ' ' << began << ' ' << delay_us << '\n';
    }
    outcome.pulses_table = out.str();
}

// The environment the stand-in is set up by, for the child.
struct ChildSetup {
    std::string preload, asan, device, source, modem_bit, faults, gpio_lines;
    int timeline_fd, started_fd, rises_fd, log_fd;
};

[[noreturn]] void run_command(const ChildSetup& s, const std::vector<std::string>& command) {
    setpgid(0, 0);
    command_group = getpid();
    give_terminal_to(command_group);
    setenv("LD_PRELOAD", s.preload.c_str(), 1);
    setenv("ASAN_OPTIONS", s.asan.c_str(), 1);
    setenv("LINE_PLAYER_DEVICE", s.device.c_str(), 1);
    setenv("LINE_PLAYER_SOURCE", s.source.c_str(), 1);
    setenv("LINE_PLAYER_MODEM_BIT", s.modem_bit.c_str(), 1);
    setenv("LINE_PLAYER_TIMELINE_FD", std::to_string(s.timeline_fd).c_str(), 1);
    setenv("LINE_PLAYER_STARTED_FD", std::to_string(s.started_fd).c_str(), 1);
    setenv("LINE_PLAYER_RISES_FD", std::to_string(s.rises_fd).c_str(), 1);
    setenv("LINE_PLAYER_FAULTS", s.faults.c_str(), 1);
    if (!s.gpio_lines.empty()) setenv("LINE_PLAYER_GPIO_LINES", s.gpio_lines.c_str(), 1);
    if (s.log_fd >= 0) setenv("LINE_PLAYER_LOG_FD", std::to_string(s.log_fd).c_str(), 1);
    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    const int error = errno;
    std::fprintf(stderr, "line-player: %s: %s (execvp: %s)\n", printable_line(command[0]).c_str(),
                 errno_words(error).c_str(), errno_name(error).c_str());
    _exit(127);
}

}  // namespace

Result<PlayOutcome> play(const PlayerOptions& options) {
    if (Result<void> outputs = check_outputs(options); !outputs) return refused(outputs.refusal());
    EdgeList edges;
    {
        std::ifstream in(options.edge_file);
        if (!in) return refused(options.edge_file + ": nicht zu lesen");
        Result<EdgeList> read = read_edge_list(in, options.replay_scale);
        if (!read) return refused(options.edge_file + ": " + read.refusal());
        edges = std::move(*read);
    }
    const Result<LineSpec> spec = device_of(options.command);
    if (!spec) return refused(spec.refusal());

    const std::string program = executable_of(options.command[0]);
    if (const std::string why = why_the_loader_skips_the_stand_in(program); !why.empty()) {
        return refused(program + ' ' + why +
                       ": der Lader übergeht dann LD_PRELOAD, und das Programm öffnete das echte "
                       "Gerät; eine Kopie ohne diese Rechte spielen (cp " +
                       program + " /tmp/)");
    }

    PlayOutcome outcome;
    outcome.device = spec->path;
    // Every output before anything runs. The device log takes the calls of every process of the
    // command, appended.
    const Result<int> report_fd = open_output("--report", options.report, O_TRUNC | O_CLOEXEC);
    if (!report_fd) return refused(report_fd.refusal());
    const Result<int> pulses_fd = open_output("--pulses", options.pulses, O_TRUNC | O_CLOEXEC);
    if (!pulses_fd) return refused(pulses_fd.refusal());
    const Result<int> log_fd = open_output("--device-log", options.device_log, O_APPEND);
    if (!log_fd) return refused(log_fd.refusal());
    outcome.report_fd = *report_fd;
    outcome.pulses_fd = *pulses_fd;

    const std::vector<int64_t> pulse_starts = pulse_starts_of(edges);
    const int timeline_fd = shared_timeline_create(edges);
    SharedTimelineHeader* timeline = shared_timeline_map(timeline_fd);
    if (!timeline) return refused(std::string("kein gemeinsamer Speicher: ") + errno_words(errno));
    edges = {};

    char rises_path[] = "/tmp/line-player-rises.XXXXXX";
    const int rises_fd = mkstemp(rises_path);
    if (rises_fd < 0) return refused(std::string("keine Zwischendatei: ") + errno_words(errno));
    unlink(rises_path);
    fcntl(rises_fd, F_SETFL, O_APPEND);
    int started[2];
    if (pipe2(started, 0) != 0) return refused(std::string("pipe: ") + errno_words(errno));
    fcntl(started[0], F_SETFD, FD_CLOEXEC);

    Result<std::string> shim = shim_path();
    if (!shim) return refused(shim.refusal());
    ChildSetup setup{*shim,
                     "verify_asan_link_order=0",
                     spec->path,
                     options.source_kind.empty() ? line_kind_name(spec->kind) : options.source_kind,
                     std::to_string(modem_bit(spec->modem)),
                     options.faults,
                     options.gpio_lines,
                     timeline_fd,
                     started[1],
                     rises_fd,
                     *log_fd};
    if (const char* before = std::getenv("LD_PRELOAD"); before && *before) {
        setup.preload += std::string(":") + before;
    }
    // A program built with AddressSanitizer insists that its runtime comes first among the
    // libraries; the stand-in has to, so its check is turned off (other programs ignore it).
    if (const char* before = std::getenv("ASAN_OPTIONS"); before && *before) {
        setup.asan = std::string(before) + ":" + setup.asan;
    }
    if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp()) terminal = STDIN_FILENO;

    const pid_t child = fork();
    if (child < 0) return refused(std::string("fork: ") + errno_words(errno));
    if (child == 0) run_command(setup, options.command);
    setpgid(child, child);  // either side may come first
    command_group = child;
    give_terminal_to(command_group);
    close(started[1]);
    guard = start_command_guard(child);
    for (const int sig : passed_on) signal(sig, pass_on);
    struct sigaction stopped {};
    stopped.sa_handler = &follow_stop;
    stopped.sa_flags = SA_RESTART;
    sigemptyset(&stopped.sa_mask);
    sigaction(SIGCHLD, &stopped, nullptr);
    // A command that stopped before the handler was in place sent its SIGCHLD to no one; its stop
    // is still there to be waited for (SIGCHLD held back meanwhile, so the two never nest).
    sigset_t chld, unblocked;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, &unblocked);
    follow_stop(0);
    sigprocmask(SIG_SETMASK, &unblocked, nullptr);
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    const std::optional<int64_t> start = wait_for_start(started[0], exited, *timeline);
    if (start) outcome.machine_ms = machine_wake_lateness(exited, *start, pulse_starts);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    stop_command_guard(guard);
    give_terminal_to(getpgrp());
    const int64_t end = monotonic_ns();
    outcome.wall_s = start ? static_cast<double>(end - *start) / 1e9 : 0.0;
    outcome.cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                    static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    for (const int64_t at : pulse_starts) {
        outcome.pulses_played += static_cast<double>(at) / 1e6 < outcome.wall_s;
    }
    read_rises(rises_fd, outcome);
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.device_opened = timeline->device_opens.load() != 0;
    return outcome;
}
