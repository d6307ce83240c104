/*
 * Turns rises of the receiver's line into time samples for the outputs opened at start.
 * note_status_read compares each status value with the level before it and stamps a rise;
 * daemon_feed_send then pairs that stamp with the true time the caller decoded and gives the
 * sample to each output. The state is shared by the whole program, so a send has to follow the
 * read that saw its rise, before another rise replaces the stamp.
 */
#include "platform/linux/daemon_feed.hpp"

#include <memory>
#include <vector>

#include "pc/parallel_port_facts.hpp"
#include "platform/linux/line_port.hpp"
#include "textkit/printable_line.hpp"
#include "timefeed/ntp_sender.hpp"

namespace {

std::vector<std::unique_ptr<SampleSender>> outputs;
bool line_was_high = true;  // a line found high at the first read did not rise then
timespec rise_time{};

}  // namespace

Result<void> open_daemon_feed(const LinuxOptions& options) {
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
    return {};
}

bool daemon_feed_active() {
    return !outputs.empty();
}

void note_status_read(uint8_t value) {
    const bool high = (value & lpt_status_ack) != 0;
    if (high && !line_was_high && !outputs.empty()) {
        // The line source's time of the rise: the kernel's edge timestamp where it has one.
        if (const auto ns = line_port_last_rise_realtime_ns()) {
            // Split into whole seconds and the rest: 1,500,000,000 ns becomes 1 s and 500,000,000
            // ns.
            rise_time.tv_sec = static_cast<time_t>(*ns / 1'000'000'000);
            rise_time.tv_nsec = static_cast<long>(*ns % 1'000'000'000);
        } else {
            clock_gettime(CLOCK_REALTIME, &rise_time);
        }
    }
    // Kept up to date even without outputs, since a rise is only known against the level of the
    // previous read.
    line_was_high = high;
}

timespec time_of_rise_just_seen() {
    return rise_time;
}

void daemon_feed_send(int64_t utc_minute, uint8_t second, uint8_t leap) {
    if (outputs.empty() || rise_time.tv_sec == 0) return;  // no rise seen yet
    TimeSample sample;
    sample.system_time = time_of_rise_just_seen();
    // Minutes since 1970 become seconds: minute 2, second 5 gives 125.
    sample.true_seconds = utc_minute * 60 + second;
    sample.leap = leap;
    for (const auto& output : outputs) output->send(sample);
}

std::vector<OutputFigures> daemon_feed_figures() {
    std::vector<OutputFigures> figures;
    figures.reserve(outputs.size());
    for (const auto& output : outputs) {
        figures.push_back({output->target(), output->sent, output->dropped});
    }
    return figures;
}

void daemon_feed_report(std::FILE* out, const char* program_name) {
    for (const auto& output : outputs) {
        // The target is passed through printable_line because its text can come from the command
        // line.
        std::fprintf(out, "%s: %llu Zeitproben an %s, %llu davon verloren.\n", program_name,
                     static_cast<unsigned long long>(output->sent),
                     printable_line(output->target()).c_str(),
                     static_cast<unsigned long long>(output->dropped));
    }
}
