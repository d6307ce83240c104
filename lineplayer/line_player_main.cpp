// line-player: runs a program (the real zeitfang) with a stand-in for the device that the
// program's --line names, whose line follows a recorded edge list in real time from the
// program's start. The stand-in is a library preloaded into the program (LD_PRELOAD) that
// answers open, ioctl, read and close on that device file as the kernel would; see
// line_shim.cpp. At the end it tells how late the program saw each pulse begin and how much of
// a core it used (the kernel's own accounting of the program, from wait4).
//
//   line-player [options] EDGEFILE -- COMMAND [ARGUMENT...]
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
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

#include "lines/line_source.hpp"
#include "signal/edge_file.hpp"

#ifndef LINE_PLAYER_SHIM_INSTALLED
#define LINE_PLAYER_SHIM_INSTALLED "../lib/zeitfang/line-player-shim.so"
#endif

namespace {

constexpr const char* usage =
    "Aufruf: line-player [--source parport|serial|gpio] [--replay-scale F] [--invert]\n"
    "                   [--busy] [--denied] [--silent] [--gpio-lines N] [--quiet]\n"
    "                   [--device-log DATEI] [--report DATEI] [--pulses DATEI]\n"
    "                   FLANKENDATEI -- BEFEHL...\n";

[[noreturn]] void refuse(const std::string& why) {
    std::fprintf(stderr, "line-player: %s\n%s", why.c_str(), usage);
    std::exit(2);
}

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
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

// Where pulses begin (us from the start): highs of 50 ms or more, across lows of under 1 ms
// (bounces of the module's output). The stand-in measures the same ones.
std::vector<int64_t> pulse_starts_of(const EdgeList& edges) {
    std::vector<int64_t> starts;
    bool level = edges.initial_level;
    int64_t began = -1, fell = -1;
    auto keep = [&](int64_t end) {
        if (began >= 0 && end - began >= 50'000) starts.push_back(began);
    };
    for (const Edge& e : edges.edges) {
        if (e.level == level) continue;
        level = e.level;
        if (level && !(began >= 0 && fell >= 0 && e.at - fell < 1'000)) {
            if (fell >= 0) keep(fell);
            began = e.at;
            fell = -1;
        } else if (!level) {
            fell = e.at;
        }
    }
    keep(level ? INT64_MAX : fell);
    return starts;
}

// How late this machine wakes a sleeping process at the instants the pulses begin, while the
// program runs: what any program that sleeps until an edge must add to it. Ends with the child.
std::vector<double> machine_wake_lateness(pid_t child, int64_t start_ns,
                                          const std::vector<int64_t>& starts) {
    std::vector<double> late_ms;
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
    const int exited = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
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
    close(exited);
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
            if (source_kind != "parport" && source_kind != "serial" && source_kind != "gpio") {
                refuse("--source ist parport, serial oder gpio, nicht " + source_kind);
            }
        } else if (a == "--replay-scale") {
            const std::string v = value();
            char* end = nullptr;
            scale = std::strtod(v.c_str(), &end);
            if (*end || !(scale > 0)) refuse("--replay-scale braucht eine Zahl über 0, nicht " + v);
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
            if (gpio_lines.empty() ||
                gpio_lines.find_first_not_of("0123456789") != std::string::npos) {
                refuse("--gpio-lines braucht eine Zahl, nicht " + gpio_lines);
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
    if (source_kind.empty()) {
        source_kind = spec->kind == LineKind::serial ? "serial"
                      : spec->kind == LineKind::gpio ? "gpio"
                                                     : "parport";
    }

    const std::vector<int64_t> pulse_starts = pulse_starts_of(edges);

    char rises_path[] = "/tmp/line-player-rises.XXXXXX";
    const int rises_fd = mkstemp(rises_path);
    if (rises_fd < 0) refuse(std::string("keine Zwischendatei: ") + std::strerror(errno));
    close(rises_fd);

    std::string preload = shim_path();
    if (const char* before = std::getenv("LD_PRELOAD"); before && *before) {
        preload += std::string(":") + before;
    }
    const int64_t start = monotonic_ns();
    const pid_t child = fork();
    if (child < 0) refuse(std::string("fork: ") + std::strerror(errno));
    if (child == 0) {
        setenv("LD_PRELOAD", preload.c_str(), 1);
        setenv("LINE_PLAYER_DEVICE", spec->path.c_str(), 1);
        setenv("LINE_PLAYER_SOURCE", source_kind.c_str(), 1);
        setenv("LINE_PLAYER_MODEM_BIT", std::to_string(modem_bit(spec->modem)).c_str(), 1);
        setenv("LINE_PLAYER_EDGES", edge_file.c_str(), 1);
        char scale_text[32];
        std::snprintf(scale_text, sizeof scale_text, "%.12g", scale);
        setenv("LINE_PLAYER_SCALE", scale_text, 1);
        setenv("LINE_PLAYER_START_NS", std::to_string(start).c_str(), 1);
        setenv("LINE_PLAYER_FAULTS", faults.c_str(), 1);
        if (!gpio_lines.empty()) setenv("LINE_PLAYER_GPIO_LINES", gpio_lines.c_str(), 1);
        if (!device_log.empty()) setenv("LINE_PLAYER_LOG", device_log.c_str(), 1);
        setenv("LINE_PLAYER_RISES", rises_path, 1);
        execvp(command[0], command);
        std::fprintf(stderr, "line-player: %s: %s\n", command[0], std::strerror(errno));
        _exit(127);
    }
    // Ctrl-C and Ctrl-\ on the terminal reach the program too; it decides. A SIGTERM or SIGHUP
    // meant for the player is passed on.
    signal(SIGINT, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    static pid_t running = child;
    auto pass_on = [](int sig) { kill(running, sig); };
    signal(SIGTERM, pass_on);
    signal(SIGHUP, pass_on);
    const std::vector<double> machine_ms = machine_wake_lateness(child, start, pulse_starts);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    const double wall_s = static_cast<double>(monotonic_ns() - start) / 1e9;
    const double cpu_s = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;

    size_t played = 0;
    for (const int64_t at : pulse_starts) played += static_cast<double>(at) / 1e6 < wall_s;
    std::vector<double> delays_ms;
    {
        std::ifstream in(rises_path);
        long index = 0;
        double began = 0;
        long long delay_us = 0;
        std::ofstream out;
        if (!pulses.empty()) {
            out.open(pulses);
            out << "# pulse, its beginning (s), the delay until a read of the program showed it "
                   "(us)\n";
        }
        while (in >> index >> began >> delay_us) {
            delays_ms.push_back(static_cast<double>(delay_us) / 1000);
            if (out.is_open()) out << index << ' ' << began << ' ' << delay_us << '\n';
        }
    }
    unlink(rises_path);

    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    char summary[640];
    std::snprintf(
        summary, sizeof summary,
        "line-player: %.1f s; %zu Pulse gespielt, %zu gesehen; vom Beginn eines Pulses "
        "bis zur Abfrage, die ihn sah: p50 %.3f ms, p99 %.3f ms, max %.3f ms; CPU %.2f %% "
        "eines Kerns (%.2f s); Ende mit %d\n",
        wall_s, played, delays_ms.size(), percentile(delays_ms, 0.5), percentile(delays_ms, 0.99),
        delays_ms.empty() ? 0.0 : *std::max_element(delays_ms.begin(), delays_ms.end()),
        100 * cpu_s / wall_s, cpu_s, code);
    // After the program's screen, on a line of its own.
    if (!quiet) {
        if (isatty(STDERR_FILENO)) std::fputs("\n", stderr);
        std::fputs(summary, stderr);
    }
    if (!report.empty()) {
        std::ofstream out(report);
        out << "wall_s " << wall_s << "\ncpu_s " << cpu_s << "\ncpu_percent "
            << 100 * cpu_s / wall_s << "\npulses_played " << played << "\npulses_seen "
            << delays_ms.size() << "\ndelay_p50_ms " << percentile(delays_ms, 0.5)
            << "\ndelay_p99_ms " << percentile(delays_ms, 0.99) << "\ndelay_max_ms "
            << (delays_ms.empty() ? 0.0 : *std::max_element(delays_ms.begin(), delays_ms.end()))
            << "\nmachine_p50_ms " << percentile(machine_ms, 0.5) << "\nmachine_p99_ms "
            << percentile(machine_ms, 0.99) << "\nshare_over_0.25ms " << share_over(delays_ms, 0.25)
            << "\nmachine_share_over_0.25ms " << share_over(machine_ms, 0.25) << "\nexit " << code
            << "\n";
    }
    return code;
}
