// A PC program for the terminal tests: it uses the console and keyboard of the Linux platform
// and needs no port, so it runs where zeitfang and portblick are refused their ports.
//   console_probe screen [lines]  a picture that wraps, scrolls, clears to end of line and shows
//                                 code page 437; waits for a key with the cursor at (30, 5)
//   console_probe clear           clears the window, marks its corners, waits for a key
//   console_probe keys            shows every key code read, until q
#include <unistd.h>

#include <string>

#include "platform/linux/linux_start.hpp"
#include "platform/platform.hpp"

namespace {

void screen_picture(int lines) {
    console_write("r=");
    console_write_int(console_row());
    console_newline();
    for (int i = 1; i <= lines; ++i) {
        console_write("Zeile ");
        console_write_int(i);
        console_newline();
    }
    // Column 80 wraps, and on row 25 the wrap scrolls.
    console_goto(75, 25);
    console_write("ABCDEFGHIJ");
    console_goto(1, 1);
    console_write("\x84 \xE1 \xC9\xCD\xBB \x8E\x99\x9A");
    console_goto(1, 2);
    console_write(BoundedText(std::string(79, 'x')));
    console_goto(41, 2);
    console_clear_eol();
    console_goto(1, 3);
    console_write("7", 3);
    console_write_int(-5, 3);
    console_goto(0, 9);  // off the screen: the cursor stays
    console_goto(30, 5);
    read_key();
}

void clear_picture() {
    console_clear();
    console_write("oben");
    console_goto(76, 25);
    console_write("unten");  // ends in column 80 of row 25: the window scrolls once
    console_goto(1, 24);
    console_write("ende");
    read_key();
}

void key_log() {
    console_clear();
    console_write("pid=");
    console_write_int(static_cast<int32_t>(getpid()));
    console_goto(1, 3);
    console_write("codes:");
    for (;;) {
        const uint8_t code = read_key();
        if (code == 'q') break;
        console_write(' ');
        console_write_int(code);
        // The second code of a two-code key is waiting at once.
        if (code == 0) console_write(key_waiting() ? "+" : "!");
    }
}

}  // namespace

int main(int argc, char** argv) {
    linux_set_command_line(argc, argv);
    linux_start("console_probe", {});
    const BoundedText mode = argument(1);
    if (mode == BoundedText("screen")) {
        const int lines = argument_count() >= 2 ? parse_decimal(argument(2)).value : 30;
        screen_picture(lines);
    } else if (mode == BoundedText("clear")) {
        clear_picture();
    } else {
        key_log();
    }
    program_exit(0);
}
