// zeitfang on the real PC: its Linux-style options, the outputs they name, the right to the
// receiver's two registers or the line that --line names, then the program.
#include <string>
#include <vector>

#include "lines/line_source.hpp"
#include "pc/parallel_port_facts.hpp"
#include "platform/linux/calibration.hpp"
#include "platform/linux/daemon_feed.hpp"
#include "platform/linux/linux_options.hpp"
#include "platform/linux/linux_start.hpp"
#include "platform/linux/service.hpp"
#include "platform/platform.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

// The figures that only the receiver knows, for --status and the service manager: /FILTER's
// phase lock and readings, and its counts of minutes not shown and spikes.
void fill_receiver_figures(const Zeitfang& z, StatusFigures& f) {
    if (!z.decoder.filter) return;
    f.minutes_not_shown = z.counts.minutes_not_whole;
    f.spikes = z.counts.spikes_filtered;
    const ReceptionQuality& q = reception_quality(z.filter.reception);
    f.line_inverted = z.filter.polarity.inverted;
    f.lock_held = q.lock != LockState::searching;
    if (!*f.lock_held) return;
    uint32_t sure = 0;
    for (const SecondClass c : q.last_seconds) sure += c == SecondClass::sure ? 1 : 0;
    f.seconds_sure_last_minute = sure;
    f.phase_spread_ms = q.phase_spread_ms;
    if (q.mean_zero_ms > 0) f.zero_pulse_ms = q.mean_zero_ms;
    if (q.mean_one_ms > 0) f.one_pulse_ms = q.mean_one_ms;
    f.spikes_last_minute = q.spikes_a_minute;
    f.lock_state = lock_states[static_cast<size_t>(q.lock)];
    if (q.lock == LockState::time) f.decision_margin = q.margin;
}

}  // namespace

int main(int argc, char** argv) {
    linux_standard_descriptors();
    const Result<LinuxOptions> options =
        take_linux_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) linux_refuse_command_line("zeitfang", options.refusal());
    if (options->help || options->version) {
        return linux_options_answer(*options, "zeitfang " ZF_VERSION "\n");
    }
    if (!options->calibrate.empty()) {
        return linux_calibrate(options->calibrate, options->refid.empty() ? "DCF" : options->refid);
    }
    linux_set_command_line(options->dos_arguments);
    // A time daemon that cannot be reached is told before the terminal is looked at.
    if (const Result<void> fed = open_daemon_feed(*options); !fed) {
        linux_refuse("zeitfang: " + fed.refusal());
    }
    // The program picks its port from the first argument, and keeps its first one without
    // any; exactly that port's data and status registers are asked for, or are the line.
    const uint16_t status_port =
        argument_count() >= 1 ? receiver_status_port(argument(1)) : DecoderState{}.status_port;
    const PortRange registers[] = {{lpt_data_port(status_port), status_port}};
    ServiceOptions service;
    service.headless = options->headless;
    service.record = options->record;
    service.status = options->status;
    if (const Result<LineSpec> spec = parse_line_spec(options->line); spec) {
        service.line_device = spec->path;
    }
    service.ntp_sock = options->ntp_sock;
    service.status_port = status_port;
    service.source = !options->line.empty() ? "--line " + options->line
                                            : "den E/A-Ports " + port_ranges_text(registers);
    // The service reads the receiver's figures while it runs and at its end, after main.
    static Zeitfang receiver;
    service_set_receiver_figures([](StatusFigures& f) { fill_receiver_figures(receiver, f); });
    if (const Result<void> opened = service_open(service); !opened) {
        linux_refuse("zeitfang: " + opened.refusal());
    }
    if (!options->line.empty()) {
        linux_start_with_line("zeitfang", options->line, status_port);
    } else {
        linux_start("zeitfang", registers);
    }
    zeitfang_program(receiver);
    program_exit(0);
}
