// Start-up and main flow: banner, command line, the receiver switched on, then search and frames.
#include "pc/parallel_port_facts.hpp"
#include "platform/platform.hpp"
#include "textkit/text_helpers.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

// Options count only in positions 2 and 3, compared whole after upper-casing.
void apply_option(DecoderState& d, const BoundedText& word) {
    const BoundedText option = upper_case(word);
    if (option == BoundedText("/NOADJUST")) {
        d.no_adjust = true;
    } else if (option == BoundedText("/NOSYNC")) {
        d.no_sync = true;
    } else if (option == BoundedText("/FILTER")) {
        d.filter = true;
    }
}

}  // namespace

// The selector is compared exactly: "1" is the first parallel port, anything else the second.
uint16_t receiver_status_port(const BoundedText& selector) {
    return selector == BoundedText("1") ? lpt1_status : lpt2_status;
}

void read_command_line(DecoderState& d) {
    d.first_minute = true;
    d.no_sync = false;
    d.no_adjust = false;
    d.filter = false;
    const uint16_t n = argument_count();
    if (n >= 1) d.status_port = receiver_status_port(argument(1));
    if (n >= 2) apply_option(d, argument(2));
    if (n >= 3) apply_option(d, argument(3));
}

void handle_pending_key() {
    if (read_key() == key_escape) program_exit(1);
}

void zeitfang_program(Zeitfang& z) {
    z = Zeitfang{};
    report_receiver_figures(z);
    DecoderState& decoder = z.decoder;

    console_newline();
    console_write(BoundedText("Zeitfang  Version 1.11"));
    console_newline();
    console_write(BoundedText("Beenden des Programmes mit ESC."));
    console_newline();
    console_newline();
    read_command_line(decoder);
    console_newline();
    console_newline();
    decoder.display_row = static_cast<uint8_t>(console_row() - 2);
    console_goto(1, decoder.display_row);
    // The receiver module draws its supply from the data lines: all eight high from here on.
    port_out(lpt_data_port(decoder.status_port), 0xFF);
    // /FILTER finds the mark itself, from the phase of the second.
    if (!decoder.no_sync && !decoder.filter) wait_for_minute_mark(z);
    read_frames(z);
    program_exit(0);
}
