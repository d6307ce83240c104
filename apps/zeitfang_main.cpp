// zeitfang on the real PC: its Linux-style options, the outputs they name, the right to the
// receiver's two registers or the line that --line names, then the program.
#include <string>
#include <vector>

#include "pc/parallel_port_facts.hpp"
#include "platform/linux/calibration.hpp"
#include "platform/linux/linux_options.hpp"
#include "platform/linux/linux_start.hpp"
#include "platform/linux/service.hpp"
#include "platform/platform.hpp"
#include "textkit/standard_descriptors.hpp"
#include "timesignal/zeitfang.hpp"

int main(int argc, char** argv) {
    open_standard_descriptors();
    const Result<LinuxOptions> options =
        take_linux_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) linux_refuse_command_line("zeitfang", options.refusal());
    if (options->help || options->version) {
        return linux_options_answer(*options, "zeitfang " ZF_VERSION "\n");
    }
    if (!options->calibrate.empty()) {
        return linux_calibrate(options->calibrate, options->refid.empty() ? "DCF" : options->refid);
    }
    // The service's settings left as shipped: nothing to receive from, nothing to feed.
    if (options->headless && options->line.empty() && options->ntp_sock.empty() &&
        !options->ntp_shm && options->dos_arguments.empty()) {
        linux_refuse(
            "zeitfang: --headless ohne Quelle, Ausgabe und DOS-Wörter: ZEITFANG_OPTIONS und "
            "ZEITFANG_ARGS in /etc/default/zeitfang (oder zeitfang-NAME) setzen, siehe die "
            "Beispiele dort.");
    }
    linux_set_command_line(options->dos_arguments);
    // The program picks its port from the first argument, and keeps its first one without
    // any; exactly that port's data and status registers are asked for, or are the line.
    const uint16_t status_port =
        argument_count() >= 1 ? receiver_status_port(argument(1)) : DecoderState{}.status_port;
    const PortRange registers[] = {{lpt_data_port(status_port), status_port}};
    const std::string source = !options->line.empty()
                                   ? "--line " + options->line
                                   : "den E/A-Ports " + port_ranges_text(registers);
    static Zeitfang receiver;
    if (const Result<void> opened = service_open(service_options_of(*options, status_port, source));
        !opened) {
        linux_refuse("zeitfang: " + opened.refusal());
    }
    // A time daemon that cannot be reached is told before the terminal is looked at; without a
    // terminal one that is only not there yet is waited for.
    if (const Result<void> fed = service_open_daemon_feed(*options); !fed) {
        linux_refuse("zeitfang: " + fed.refusal());
    }
    if (!options->line.empty()) {
        linux_start_with_line("zeitfang", options->line, status_port);
    } else {
        linux_start("zeitfang", registers);
    }
    zeitfang_program(receiver);
    program_exit(0);
}
