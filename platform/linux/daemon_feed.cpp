#include "platform/linux/daemon_feed.hpp"

#include <memory>
#include <optional>
#include <vector>

#include "platform/linux/line_port.hpp"
#include "textkit/printable_line.hpp"
#include "timefeed/ntp_sender.hpp"

namespace {

// The outputs, and the time of the last rise of the line: every change reaches it once.
struct DaemonFeed final : LineObserver {
    std::vector<std::unique_ptr<SampleSender>> outputs;
    std::optional<timespec> rise_time;

    void line_changed(const LineChange& change) override {
        if (!change.high || change.serial == 0) return;  // a line found high at first did not rise
        timespec t{};
        t.tv_sec = static_cast<time_t>(change.realtime_ns / 1'000'000'000);
        t.tv_nsec = static_cast<long>(change.realtime_ns % 1'000'000'000);
        rise_time = t;
    }
};

DaemonFeed& feed() {
    static DaemonFeed f;
    return f;
}

}  // namespace

Result<void> open_daemon_feed(const LinuxOptions& options) {
    if (!options.ntp_sock.empty()) {
        auto sender = open_sock_sender(options.ntp_sock);
        if (!sender)
            return refused("--ntp-sock " + options.ntp_sock + ": " + sender.refusal() + ".");
        feed().outputs.push_back(std::move(*sender));
    }
    if (options.ntp_shm) {
        auto sender = open_shm_sender(*options.ntp_shm);
        if (!sender) {
            return refused("--ntp-shm " + std::to_string(*options.ntp_shm) + ": " +
                           sender.refusal() + ".");
        }
        feed().outputs.push_back(std::move(*sender));
    }
    if (!feed().outputs.empty()) line_port_observe(feed());
    return {};
}

bool daemon_feed_active() {
    return !feed().outputs.empty();
}

void daemon_feed_send(int64_t utc_minute, uint8_t second, uint8_t leap) {
    const DaemonFeed& f = feed();
    if (f.outputs.empty() || !f.rise_time) return;  // no rise seen yet
    TimeSample sample;
    sample.system_time = *f.rise_time;
    sample.true_seconds = utc_minute * 60 + second;
    sample.leap = leap;
    for (const auto& output : f.outputs) output->send(sample);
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
