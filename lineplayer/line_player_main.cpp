// line-player: runs a program (the real zeitfang) with a stand-in for the device that the
// program's --line names, whose line follows a recorded edge list in real time from the
// program's first open of the device. The stand-in is a library preloaded into the program
// (LD_PRELOAD) that answers open, ioctl, read and close on that device file as the kernel would;
// see line_shim.cpp. The command runs as a process group of its own, which holds the terminal
// while it runs and which SIGTERM and SIGHUP to the player end as a whole. At the end the player
// tells how late the program saw each pulse begin and how much of a core it used (the kernel's
// own accounting of the program, from wait4).
//
//   line-player [options] EDGEFILE -- COMMAND [ARGUMENT...]
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/monotonic_clock.hpp"
#include "lineplayer/shared_timeline.hpp"
#include "lineplayer/stand_in_device.hpp"
#include "lines/line_source.hpp"
#include "signal/edge_file.hpp"
#include "textkit/errno_text.hpp"
#include "textkit/printable_line.hpp"

#ifndef LINE_PLAYER_SHIM_INSTALLED
#define LINE_PLAYER_SHIM_INSTALLED "../lib/zeitfang/line-player-shim.so"
#endif

namespace {

constexpr const char* usage =
    "Aufruf: line-player [--source parport|serial|gpio] [--replay-scale F] [--invert]\n"
    "                   [--busy] [--denied] [--silent] [--gpio-lines N] [--quiet]\n"
    "                   [--device-log DATEI] [--report DATEI] [--pulses DATEI]\n"
    "                   FLANKENDATEI -- BEFEHL...\n";

// What the user gave in why (a path, a value) shows no control character.
[[noreturn]] void refuse(const std::string& why) {
    std::fprintf(stderr, "line-player: %s\n%s", printable_line(why).c_str(), usage);
    std::exit(2);
}

std::string own_directory() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string dir(path);
    return dir.substr(0, dir.rfind('/'));
}

// Beside the player in the build; under the library directory when installed.
std::string shim_path() {
    const std::string dir = own_directory();
    for (const std::string& candidate :
         {dir + "/line-player-shim.so", dir + "/" + LINE_PLAYER_SHIM_INSTALLED}) {
        if (access(candidate.c_str(), R_OK) == 0) return candidate;
    }
    refuse("die Bibliothek line-player-shim.so ist weder neben dem Programm noch unter " + dir +
           "/" + LINE_PLAYER_SHIM_INSTALLED);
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

// The share of the values above `limit`.
double share_over(const std::vector<double>& v, double limit) {
    if (v.empty()) return 0;
    return static_cast<double>(
               std::count_if(v.begin(), v.end(), [limit](double x) { return x > limit; })) /
           static_cast<double>(v.size());
}

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(std::lround(q * static_cast<double>(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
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

// An output named on the command line, opened before anything runs, so that one that cannot be
// written is refused at once instead of lost at the end.
int open_output(const std::string& option, const std::string& path, int flags) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | flags, 0644);
    if (fd < 0)
        refuse(option + " " + path + ": nicht zu schreiben (open: " + errno_name(errno) + ")");
    return fd;
}

void write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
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

// The command's process group, and the terminal it holds while it runs.
pid_t command_group = 0;
int terminal = -1;  // the player's terminal, when the player was in its foreground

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

// SIGTERM and SIGHUP to the player end the whole command, a wrapper shell's children too.
void pass_on(int sig) {
    if (command_group > 0) kill(-command_group, sig);
}

// The command stopped (Ctrl-Z): the player stops with it, so that the user's shell sees a
// stopped job and takes the terminal back; continued, it gives the terminal and the
// continuation on to the command. Only system calls: it runs as SIGCHLD's handler.
void follow_stop(int) {
    const int saved_errno = errno;
    siginfo_t info{};
    if (waitid(P_PID, static_cast<id_t>(command_group), &info, WSTOPPED | WNOHANG) == 0 &&
        info.si_pid == command_group) {
        give_terminal_to(getpgrp());
        kill(getpid(), SIGSTOP);
        give_terminal_to(command_group);
        kill(-command_group, SIGCONT);
    }
    errno = saved_errno;
}

}  // namespace

int main(int argc, char** argv) {
    std::string source_kind, device_log, report, pulses, faults, gpio_lines;
    double scale = 1.0;
    bool quiet = false;
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) refuse("der Option " + a + " fehlt ihr Wert");
            return argv[++i];
        };
        if (a == "--source") {
            source_kind = value();
            if (!line_kind_named(source_kind)) {
                refuse("--source ist parport, serial oder gpio, nicht " + source_kind);
            }
        } else if (a == "--replay-scale") {
            // As pcsim's: a logic analyser's timebase is off by parts per thousand, not more.
            const std::string v = value();
            char* end = nullptr;
            scale = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !(scale >= 0.5 && scale <= 2)) {
                refuse("--replay-scale braucht einen Faktor von 0.5 bis 2, nicht " + v);
            }
        } else if (a == "--device-log") {
            device_log = value();
        } else if (a == "--report") {
            report = value();
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--pulses") {
            pulses = value();
        } else if (a == "--gpio-lines") {
            gpio_lines = value();
            if (gpio_lines.empty() || gpio_lines.size() > 10 ||
                gpio_lines.find_first_not_of("0123456789") != std::string::npos ||
                std::stoull(gpio_lines) > UINT32_MAX) {
                refuse("--gpio-lines braucht eine Zahl von 0 bis 4294967295, nicht " + gpio_lines);
            }
        } else if (a == "--busy" || a == "--denied" || a == "--silent" || a == "--invert") {
            faults += a.substr(2) + ",";
        } else if (a.size() > 1 && a[0] == '-' && a != "--") {
            refuse("unbekannte Option " + a);
        } else {
            break;  // "--" or the edge file
        }
    }
    if (i >= argc || std::string(argv[i]) == "--") refuse("es fehlt die Flankendatei");
    const std::string edge_file = argv[i++];
    if (i >= argc || std::string(argv[i]) != "--") refuse("vor dem Befehl steht --");
    ++i;
    if (i >= argc) refuse("es fehlt der Befehl");
    char** command = argv + i;

    EdgeList edges;
    {
        std::ifstream in(edge_file);
        if (!in) refuse(edge_file + ": nicht zu lesen");
        Result<EdgeList> read = read_edge_list(in, scale);
        if (!read) refuse(edge_file + ": " + read.refusal());
        edges = std::move(*read);
    }

    // The device: the one the command's --line names.
    std::string line_text;
    for (int k = 0; command[k]; ++k) {
        const std::string a = command[k];
        if (a == "--line" && command[k + 1]) line_text = command[k + 1];
        if (a.rfind("--line=", 0) == 0) line_text = a.substr(7);
    }
    if (line_text.empty()) refuse("der Befehl nennt mit --line kein Gerät");
    const Result<LineSpec> spec = parse_line_spec(line_text);
    if (!spec) refuse("--line " + line_text + ": " + spec.refusal());
    if (source_kind.empty()) source_kind = line_kind_name(spec->kind);

    const std::string program = executable_of(command[0]);
    if (const std::string why = why_the_loader_skips_the_stand_in(program); !why.empty()) {
        std::string text = program;
        text += ' ';
        text += why;
        text += ": der Lader übergeht dann LD_PRELOAD, und das Programm öffnete das echte Gerät; ";
        text += "eine Kopie ohne diese Rechte spielen (cp ";
        text += program;
        text += " /tmp/)";
        refuse(text);
    }

    // Every output before anything runs. The device log takes the calls of every process of the
    // command, appended.
    const int report_fd =
        report.empty() ? -1 : open_output("--report", report, O_TRUNC | O_CLOEXEC);
    const int pulses_fd =
        pulses.empty() ? -1 : open_output("--pulses", pulses, O_TRUNC | O_CLOEXEC);
    const int log_fd = device_log.empty() ? -1 : open_output("--device-log", device_log, O_APPEND);

    const std::vector<int64_t> pulse_starts = pulse_starts_of(edges);
    const int timeline_fd = shared_timeline_create(edges);
    SharedTimelineHeader* timeline = shared_timeline_map(timeline_fd);
    if (!timeline) refuse(std::string("kein gemeinsamer Speicher: ") + errno_words(errno));
    edges = {};

    char rises_path[] = "/tmp/line-player-rises.XXXXXX";
    const int rises_fd = mkstemp(rises_path);
    if (rises_fd < 0) refuse(std::string("keine Zwischendatei: ") + errno_words(errno));
    unlink(rises_path);
    fcntl(rises_fd, F_SETFL, O_APPEND);
    int started[2];
    if (pipe2(started, 0) != 0) refuse(std::string("pipe: ") + errno_words(errno));
    fcntl(started[0], F_SETFD, FD_CLOEXEC);

    std::string preload = shim_path();
    if (const char* before = std::getenv("LD_PRELOAD"); before && *before) {
        preload += std::string(":") + before;
    }
    // A program built with AddressSanitizer insists that its runtime comes first among the
    // libraries; the stand-in has to, so its check is turned off (other programs ignore it).
    std::string asan = "verify_asan_link_order=0";
    if (const char* before = std::getenv("ASAN_OPTIONS"); before && *before) {
        asan = std::string(before) + ":" + asan;
    }
    if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp()) terminal = STDIN_FILENO;

    const pid_t child = fork();
    if (child < 0) refuse(std::string("fork: ") + errno_words(errno));
    if (child == 0) {
        setpgid(0, 0);
        command_group = getpid();
        give_terminal_to(command_group);
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("ASAN_OPTIONS", asan.c_str(), 1);
        setenv("LINE_PLAYER_DEVICE", spec->path.c_str(), 1);
        setenv("LINE_PLAYER_SOURCE", source_kind.c_str(), 1);
        setenv("LINE_PLAYER_MODEM_BIT", std::to_string(modem_bit(spec->modem)).c_str(), 1);
        setenv("LINE_PLAYER_TIMELINE_FD", std::to_string(timeline_fd).c_str(), 1);
        setenv("LINE_PLAYER_STARTED_FD", std::to_string(started[1]).c_str(), 1);
        setenv("LINE_PLAYER_RISES_FD", std::to_string(rises_fd).c_str(), 1);
        setenv("LINE_PLAYER_FAULTS", faults.c_str(), 1);
        if (!gpio_lines.empty()) setenv("LINE_PLAYER_GPIO_LINES", gpio_lines.c_str(), 1);
        if (log_fd >= 0) setenv("LINE_PLAYER_LOG_FD", std::to_string(log_fd).c_str(), 1);
        execvp(command[0], command);
        const int error = errno;
        std::fprintf(stderr, "line-player: %s: %s (execvp: %s)\n",
                     printable_line(command[0]).c_str(), errno_words(error).c_str(),
                     errno_name(error).c_str());
        _exit(127);
    }
    setpgid(child, child);  // either side may come first
    command_group = child;
    give_terminal_to(command_group);
    close(started[1]);
    // Ctrl-C and Ctrl-\ on the terminal reach the command's group; it decides. A SIGTERM or
    // SIGHUP meant for the player goes to the whole group.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    signal(SIGTERM, pass_on);
    signal(SIGHUP, pass_on);
    struct sigaction stopped {};
    stopped.sa_handler = &follow_stop;
    stopped.sa_flags = SA_RESTART;
    sigemptyset(&stopped.sa_mask);
    sigaction(SIGCHLD, &stopped, nullptr);
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
    const std::optional<int64_t> start = wait_for_start(started[0], exited, *timeline);
    std::vector<double> machine_ms;
    if (start) machine_ms = machine_wake_lateness(exited, *start, pulse_starts);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    give_terminal_to(getpgrp());
    const int64_t end = monotonic_ns();
    const double wall_s = start ? static_cast<double>(end - *start) / 1e9 : 0.0;
    const double cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

    size_t played = 0;
    for (const int64_t at : pulse_starts) played += static_cast<double>(at) / 1e6 < wall_s;
    std::vector<double> delays_ms;
    {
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
        out << "# pulse, its beginning (s), the delay until a read of the program showed it "
               "(us)\n";
        while (in >> index >> began >> delay_us) {
            delays_ms.push_back(static_cast<double>(delay_us) / 1000);
            out << index << ' ' << began << ' ' << delay_us << '\n';
        }
        if (pulses_fd >= 0) write_all(pulses_fd, out.str());
    }

    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    char summary[640];
    std::snprintf(
        summary, sizeof summary,
        "line-player: %.1f s; %zu Pulse gespielt, %zu gesehen; vom Beginn eines Pulses "
        "bis zur Abfrage, die ihn sah: p50 %.3f ms, p99 %.3f ms, max %.3f ms; CPU %.2f %% "
        "eines Kerns (%.2f s); Ende mit %d\n",
        wall_s, played, delays_ms.size(), percentile(delays_ms, 0.5), percentile(delays_ms, 0.99),
        delays_ms.empty() ? 0.0 : *std::max_element(delays_ms.begin(), delays_ms.end()),
        wall_s > 0 ? 100 * cpu_s / wall_s : 0.0, cpu_s, code);
    // After the program's screen, on a line of its own.
    if (!quiet) {
        if (isatty(STDERR_FILENO)) std::fputs("\n", stderr);
        std::fputs(summary, stderr);
    }
    // A command that never opened the device through the stand-in went past it (a program the
    // loader starts without LD_PRELOAD, a wrapper that cleared the environment) or never got to
    // it: said even with --quiet, for it may have used the real device.
    if (timeline->device_opens.load() == 0) {
        std::fprintf(stderr,
                     "line-player: Warnung: der Befehl hat %s nie über die Attrappe geöffnet; "
                     "ging er am vorgeladenen line-player-shim.so vorbei, so hat er das echte "
                     "Gerät benutzt\n",
                     printable_line(spec->path).c_str());
    }
    if (report_fd >= 0) {
        std::ostringstream out;
        out << "wall_s " << wall_s << "\ncpu_s " << cpu_s << "\ncpu_percent "
            << (wall_s > 0 ? 100 * cpu_s / wall_s : 0.0) << "\npulses_played " << played
            << "\npulses_seen " << delays_ms.size() << "\ndelay_p50_ms "
            << percentile(delays_ms, 0.5) << "\ndelay_p99_ms " << percentile(delays_ms, 0.99)
            << "\ndelay_max_ms "
            << (delays_ms.empty() ? 0.0 : *std::max_element(delays_ms.begin(), delays_ms.end()))
            << "\nmachine_p50_ms " << percentile(machine_ms, 0.5) << "\nmachine_p99_ms "
            << percentile(machine_ms, 0.99) << "\nshare_over_0.25ms " << share_over(delays_ms, 0.25)
            << "\nmachine_share_over_0.25ms " << share_over(machine_ms, 0.25) << "\nexit " << code
            << "\n";
        write_all(report_fd, out.str());
    }
    return code;
}
