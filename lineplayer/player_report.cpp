#include "lineplayer/player_report.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

#include "textkit/printable_line.hpp"

namespace {

// The share of the values above `limit`.
double share_over(const std::vector<double>& v, double limit) {
    if (v.empty()) return 0;
    return static_cast<double>(
               std::count_if(v.begin(), v.end(), [limit](double x) { return x > limit; })) /
           static_cast<double>(v.size());
}

double largest(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

// The command's share of a core means something over a run this long at least: its start (the
// loader, a sanitizer's runtime: tens of ms) and the kernel's accounting in ticks are then under
// half a percent of it. Over a shorter run (a command that fails at once) it is not given.
constexpr double cpu_share_least_s = 10;

std::optional<double> cpu_percent(const PlayOutcome& o) {
    if (o.wall_s < cpu_share_least_s) return std::nullopt;
    return 100 * o.cpu_s / o.wall_s;
}

std::string cpu_text(const PlayOutcome& o) {
    char text[96];
    if (const auto percent = cpu_percent(o)) {
        std::snprintf(text, sizeof text, "CPU %.2f %% eines Kerns (%.2f s)", *percent, o.cpu_s);
    } else {
        std::snprintf(text, sizeof text, "CPU %.2f s, kein Anteil (der Lauf ist kürzer als %.0f s)",
                      o.cpu_s, cpu_share_least_s);
    }
    return text;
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

}  // namespace

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(std::lround(q * static_cast<double>(v.size() - 1)));
    return v[std::min(i, v.size() - 1)];
}

std::string summary_line(const PlayOutcome& o) {
    char summary[640];
    std::snprintf(summary, sizeof summary,
                  "line-player: %.1f s; %zu Pulse gespielt, %zu gesehen; vom Beginn eines Pulses "
                  "bis zur Abfrage, die ihn sah: p50 %.3f ms, p99 %.3f ms, max %.3f ms; %s; Ende "
                  "mit %d\n",
                  o.wall_s, o.pulses_played, o.delays_ms.size(), percentile(o.delays_ms, 0.5),
                  percentile(o.delays_ms, 0.99), largest(o.delays_ms), cpu_text(o).c_str(),
                  o.exit_code);
    return summary;
}

std::string report_text(const PlayOutcome& o) {
    std::ostringstream out;
    out << "wall_s " << o.wall_s << "\ncpu_s " << o.cpu_s << "\n";
    // Left out where it would mean nothing.
    if (const auto percent = cpu_percent(o)) out << "cpu_percent " << *percent << "\n";
    out << "pulses_played " << o.pulses_played << "\npulses_seen " << o.delays_ms.size()
        << "\ndelay_p50_ms " << percentile(o.delays_ms, 0.5) << "\ndelay_p99_ms "
        << percentile(o.delays_ms, 0.99) << "\ndelay_max_ms " << largest(o.delays_ms)
        << "\nmachine_p50_ms " << percentile(o.machine_ms, 0.5) << "\nmachine_p99_ms "
        << percentile(o.machine_ms, 0.99) << "\nshare_over_0.25ms " << share_over(o.delays_ms, 0.25)
        << "\nmachine_share_over_0.25ms " << share_over(o.machine_ms, 0.25) << "\nexit "
        << o.exit_code << "\n";
    return out.str();
}

int report_play(const PlayOutcome& outcome, const PlayerOptions& options) {
    if (outcome.pulses_fd >= 0) write_all(outcome.pulses_fd, outcome.pulses_table);
    // After the program's screen, on a line of its own.
    if (!options.quiet) {
        if (isatty(STDERR_FILENO)) std::fputs("\n", stderr);
        std::fputs(summary_line(outcome).c_str(), stderr);
    }
    // A command that never opened the device through the stand-in went past it (a program the
    // loader starts without LD_PRELOAD, a wrapper that cleared the environment) or never got to
    // it: said even with --quiet, for it may have used the real device.
    if (!outcome.device_opened) {
        std::fprintf(stderr,
                     "line-player: Warnung: der Befehl hat %s nie über die Attrappe geöffnet; "
                     "ging er am vorgeladenen line-player-shim.so vorbei, so hat er das echte "
                     "Gerät benutzt\n",
                     printable_line(outcome.device).c_str());
    }
    if (outcome.report_fd >= 0) write_all(outcome.report_fd, report_text(outcome));
    return outcome.exit_code;
}
