/*
 * Turns each second the simulated program names into a sample for a time daemon, a line in a log,
 * or both. The senders and the log are opened first and then attached, because attaching sets no
 * callback when neither is there. From then on each second edge passes through one callback, which
 * dates the sample by the host's clock and the log line by virtual time. Finishing reports the
 * senders' counts and closes the log.
 */
#include "pcsim/ntp_output.hpp"

#include <cinttypes>
#include <ctime>

#include "calendar/civil_date.hpp"
#include "calendar/legal_time.hpp"
#include "textkit/printable_line.hpp"

namespace {

// Takes the fields as they stand, with no time zone applied: 1970-01-02 00:00:01.5 gives
// 86,401,500,000. The 60LL keeps the sum in 64 bits.
int64_t wall_clock_us(const DosDateTime& t) {
    return days_from_civil(t.year, t.month, t.day) * 86'400 * us_per_second +
           ((t.hour * 60LL + t.minute) * 60 + t.second) * us_per_second + t.microsecond;
}

}  // namespace

std::string ntp_log_line(VirtualTime at, int64_t true_seconds, int64_t pc_wall_clock_us,
                         uint8_t leap) {
    // The PC's clock reads legal time: as UTC with the offset in force at the true second.
    const int64_t pc_utc_us =
        pc_wall_clock_us - static_cast<int64_t>(berlin_utc_offset(true_seconds)) * us_per_second;
    // Positive when the PC's clock is behind. In winter, at 12:00:00 UTC, a clock reading
    // 13:00:00.25 is 12:00:00.25 as UTC, and the offset is -0.250000.
    const double offset = static_cast<double>(true_seconds * us_per_second - pc_utc_us) / 1e6;
    const CivilTime t = civil_from_seconds(true_seconds);
    char line[96];
    std::snprintf(line, sizeof line, "%.3f %04d-%02d-%02dT%02d:%02d:%02dZ %.6f %u\n",
                  static_cast<double>(at) / 1e6, t.year, t.month, t.day, t.hour, t.minute, t.second,
                  offset, static_cast<unsigned>(leap));
    return line;
}

NtpOutputs::~NtpOutputs() {
    // Still open only when finish() was not reached, since finish() sets the pointer to null.
    if (log_) std::fclose(log_);
}

Result<void> NtpOutputs::open_senders(const PcsimOptions& options) {
    if (!options.ntp_sock.empty()) {
        const std::string name = "--ntp-sock " + options.ntp_sock;
        auto sender = open_sock_sender(options.ntp_sock);
        if (!sender) return refused(name + ": " + sender.refusal());
        senders_.push_back({std::move(*sender), name});
    }
    if (options.ntp_shm) {
        const std::string name = "--ntp-shm " + std::to_string(*options.ntp_shm);
        auto sender = open_shm_sender(*options.ntp_shm);
        if (!sender) return refused(name + ": " + sender.refusal());
        senders_.push_back({std::move(*sender), name});
    }
    return {};
}

Result<void> NtpOutputs::open_log(const PcsimOptions& options) {
    if (options.ntp_log.empty()) return {};
    log_path_ = options.ntp_log;
    // Mode "w" empties an existing file, so this belongs after every check that can still refuse
    // the run.
    log_ = std::fopen(options.ntp_log.c_str(), "w");
    if (!log_) return refused("--ntp-log: cannot write " + options.ntp_log);
    return {};
}

void NtpOutputs::attach(PcsimRun& sim) {
    if (!log_ && senders_.empty()) return;
    // The callback keeps a pointer to this object, which must therefore stay alive for as long as
    // the PC runs.
    sim.pc.on_second_edge = [this](SimPc& pc, const SimPc::SecondEdge& edge) {
        on_sample(pc, edge);
    };
}

void NtpOutputs::on_sample(SimPc& pc, const SimPc::SecondEdge& edge) {
    const int64_t true_seconds = edge.utc_minute * 60 + edge.second;
    if (!senders_.empty()) {
        // Paced to real time, the rise came as much before this moment in real time as it did
        // in virtual time.
        TimeSample sample;
        clock_gettime(CLOCK_REALTIME, &sample.system_time);
        const VirtualTime since = pc.now() - edge.rose_at;
        // May go below zero. With tv_nsec 200,000,000 and a rise 1,500,000 us ago it is
        // -1,300,000,000: the division takes one second off, the remainder -300,000,000 becomes
        // 700,000,000, and a second more is borrowed.
        int64_t ns = sample.system_time.tv_nsec - since * 1000;
        sample.system_time.tv_sec += static_cast<time_t>(ns / 1'000'000'000);
        ns %= 1'000'000'000;
        if (ns < 0) {
            ns += 1'000'000'000;
            --sample.system_time.tv_sec;
        }
        sample.system_time.tv_nsec = static_cast<long>(ns);
        sample.true_seconds = true_seconds;
        sample.leap = edge.leap;
        for (const Sender& s : senders_) s.sender->send(sample);
    }
    if (log_) {
        const std::string line =
            ntp_log_line(edge.rose_at, true_seconds, wall_clock_us(edge.clock_at_rise), edge.leap);
        std::fputs(line.c_str(), log_);
    }
}

bool NtpOutputs::finish(std::FILE* report) {
    // Named as the command line named them (the sender's own names are zeitfang's, in German).
    for (const Sender& s : senders_) {
        std::fprintf(report, "pcsim: %" PRIu64 " samples to %s, %" PRIu64 " of them lost\n",
                     s.sender->sent, printable_line(s.name).c_str(), s.sender->dropped);
    }
    if (!log_) return true;
    // Both tests are needed: fflush covers what is still buffered, ferror remembers a write that
    // failed earlier in the run.
    const bool ok = std::fflush(log_) == 0 && std::ferror(log_) == 0;
    std::fclose(log_);
    log_ = nullptr;
    if (!ok) std::fprintf(report, "pcsim: cannot write %s\n", log_path_.c_str());
    return ok;
}
