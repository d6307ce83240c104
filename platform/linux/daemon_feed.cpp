#include "platform/linux/daemon_feed.hpp"

#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <bit>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/linux/line_port.hpp"
#include "textkit/printable_line.hpp"
#include "timefeed/ntp_sender.hpp"

namespace {

// The outputs, and the last changes of the line with their times: every change reaches it
// once. A sample names its edge at the fall of the pulse at the latest, so a few are plenty.
struct DaemonFeed final : LineObserver {
    std::vector<std::unique_ptr<SampleSender>> outputs;
    std::array<LineChange, 8> recent{};  // by serial, modulo their count
    UntimedSamples untimed;              // samples left out: their edge not known to 15 ms

    void line_changed(const LineChange& change) override {
        if (change.serial != 0) recent[change.serial % recent.size()] = change;
    }
    const LineChange* edge(uint32_t serial) const {
        const LineChange& c = recent[serial % recent.size()];
        return serial != 0 && c.serial == serial ? &c : nullptr;
    }
};

DaemonFeed& feed() {
    static DaemonFeed f;
    return f;
}

// A socket file that nobody has bound (left behind by a daemon that ended, or made before it
// binds): a datagram to it is refused with ECONNREFUSED.
bool socket_unbound(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool unbound =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED;
    ::close(fd);
    return unbound;
}

}  // namespace

Result<void> open_daemon_feed(const LinuxOptions& options) {
    std::vector<std::unique_ptr<SampleSender>> outputs;
    if (!options.ntp_sock.empty()) {
        auto sender = open_sock_sender(options.ntp_sock);
        if (!sender)
            return refused("--ntp-sock " + options.ntp_sock + ": " + sender.refusal() + ".");
        outputs.push_back(std::move(*sender));
    }
    if (options.ntp_shm) {
        auto sender = open_shm_sender(*options.ntp_shm);
        if (!sender) {
            return refused("--ntp-shm " + std::to_string(*options.ntp_shm) + ": " +
                           sender.refusal() + ".");
        }
        outputs.push_back(std::move(*sender));
    }
    feed().outputs = std::move(outputs);
    if (!feed().outputs.empty()) line_port_observe(feed());
    return {};
}

std::optional<std::string> daemon_feed_awaited(const LinuxOptions& options) {
    if (!options.ntp_sock.empty()) {
        struct stat st {};
        if (::stat(options.ntp_sock.c_str(), &st) != 0) {
            if (errno == ENOENT) return "den Socket " + options.ntp_sock;
        } else if (S_ISSOCK(st.st_mode) && socket_unbound(options.ntp_sock)) {
            return "den Socket " + options.ntp_sock;
        }
    }
    if (options.ntp_shm && shmget(shm_key_base + *options.ntp_shm, 0, 0) < 0 && errno == ENOENT) {
        return "den NTP-Speicherbereich " + std::to_string(*options.ntp_shm);
    }
    return std::nullopt;
}

bool daemon_feed_active() {
    return !feed().outputs.empty();
}

bool untimed_sample_tell(UntimedSamples& untimed, bool timed) {
    untimed.last = static_cast<uint8_t>(untimed.last << 1 | (timed ? 0 : 1));
    if (untimed.last == 0) untimed.told = false;
    if (untimed.told || std::popcount(untimed.last) < 5) return false;
    untimed.told = true;
    return true;
}

bool daemon_feed_send(uint32_t edge, int64_t utc_minute, uint8_t second, uint8_t leap) {
    DaemonFeed& f = feed();
    const LineChange* change = f.edge(edge);
    if (f.outputs.empty() || !change) return false;
    // An edge found by a read long after the one before it may have come anywhere between: no
    // sample from it. Once they stay so, the caller's log says why the daemon hears nothing.
    const bool timed = line_change_timed(*change);
    const bool tell = untimed_sample_tell(f.untimed, timed);
    if (!timed) return tell;
    TimeSample sample;
    sample.system_time.tv_sec = static_cast<time_t>(change->realtime_ns / 1'000'000'000);
    sample.system_time.tv_nsec = static_cast<long>(change->realtime_ns % 1'000'000'000);
    sample.true_seconds = utc_minute * 60 + second;
    sample.leap = leap;
    for (const auto& output : f.outputs) output->send(sample);
    return false;
}

std::vector<OutputFigures> daemon_feed_figures() {
    std::vector<OutputFigures> figures;
    figures.reserve(feed().outputs.size());
    for (const auto& output : feed().outputs) {
        figures.push_back({output->target(), output->sent, output->dropped});
    }
    return figures;
}

void daemon_feed_report(std::FILE* out, const char* program_name) {
    for (const auto& output : feed().outputs) {
        std::fprintf(out, "%s: %llu Zeitproben an %s, %llu davon verloren.\n", program_name,
                     static_cast<unsigned long long>(output->sent),
                     printable_line(output->target()).c_str(),
                     static_cast<unsigned long long>(output->dropped));
    }
}
