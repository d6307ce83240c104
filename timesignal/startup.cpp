// Start-up and main flow: banner, command line, the receiver switched on, then search and frames.
#include "pc/parallel_port_facts.hpp"
#include "platform/platform.hpp"
#include "textkit/text_helpers.hpp"
#include "timesignal/frame_guard.hpp"
#include "timesignal/zeitfang.hpp"

DecoderState decoder;
FrameFields frame;

namespace {

// Options count only in positions 2 and 3, compared whole after upper-casing.
void apply_option(const BoundedText& word) {
    const BoundedText option = upper_case(word);
    if (option == BoundedText("/NOADJUST")) {
        decoder.no_adjust = true;
    } else if (option == BoundedText("/NOSYNC")) {
        decoder.no_sync = true;
    } else if (option == BoundedText("/FILTER")) {
        decoder.filter = true;
    }
}

}  // namespace

// The selector is compared exactly: "1" is the first parallel port, anything else the second.
uint16_t receiver_status_port(const BoundedText& selector) {
    return selector == BoundedText("1") ? lpt1_status : lpt2_status;
}

void read_command_line() {
    decoder.first_minute = true;
    decoder.no_sync = false;
    decoder.no_adjust = false;
    decoder.filter = false;
    const uint16_t n = argument_count();
    if (n >= 1) decoder.status_port = receiver_status_port(argument(1));
    if (n >= 2) apply_option(argument(2));
    if (n >= 3) apply_option(argument(3));
}

void handle_pending_key() {
    if (read_key() == key_escape) program_exit(1);
}

void zeitfang_program() {
    decoder = DecoderState{};
    frame = FrameFields{};
    reset_frame_guard();
    reset_second_feed();
    receiver_counts = ReceiverCounts{};

    console_newline();
    console_write(BoundedText("Zeitfang  Version 1.11"));
    console_newline();
    console_write(BoundedText("Beenden des Programmes mit ESC."));
    console_newline();
    console_newline();
    read_command_line();
    console_newline();
    console_newline();
    decoder.display_row = static_cast<uint8_t>(console_row() - 2);
    console_goto(1, decoder.display_row);
    // The receiver module draws its supply from the data lines: all eight high from here on.
    port_out(lpt_data_port(decoder.status_port), 0xFF);
    // /FILTER finds the mark itself, from the phase of the second.
    if (!decoder.no_sync && !decoder.filter) wait_for_minute_mark();
    read_frames();
    program_exit(0);
}
