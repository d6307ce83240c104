#pragma once
// pcsim's samples for a time daemon, watched from outside the simulated PC: every second that
// the receiver names goes to the --ntp-log file in virtual time, and to a real daemon through
// the sender that zeitfang uses, stamped with the host's clock.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "pcsim/pc_setup.hpp"
#include "pcsim/pcsim_options.hpp"
#include "timefeed/ntp_sender.hpp"

class NtpOutputs {
  public:
    NtpOutputs() = default;
    ~NtpOutputs();
    NtpOutputs(const NtpOutputs&) = delete;
    NtpOutputs& operator=(const NtpOutputs&) = delete;

    // Connects to the daemons the options name; refused with one line when one cannot be used.
    // Before any file is opened, so that a refused run leaves the user's files alone.
    Result<void> open_senders(const PcsimOptions& options);
    // Opens --ntp-log (looked at beforehand with the other outputs); refused with one line.
    Result<void> open_log(const PcsimOptions& options);
    // From here on every named second of sim's program is written and sent.
    void attach(PcsimRun& sim);
    // One line per daemon output: samples sent and lost. False when the log could not be written.
    bool finish(std::FILE* report);

  private:
    void on_sample(SimPc& pc, const SimPc::SecondEdge& edge);

    std::string log_path_;
    std::FILE* log_ = nullptr;
    struct Sender {
        std::unique_ptr<SampleSender> sender;
        std::string name;  // as the command line named it, for the summary line
    };
    std::vector<Sender> senders_;
};

// One line of the log: virtual seconds, the UTC second named, true time minus the PC's clock
// (taken as German legal time), leap. The PC's clock is given in microseconds of its wall clock
// since 1970.
std::string ntp_log_line(VirtualTime at, int64_t true_seconds, int64_t pc_wall_clock_us,
                         uint8_t leap);
