// The viewer's run: the fixed screen, then read the page, count, show the count, wait for a key.
#include "platform/platform.hpp"
#include "portview/portblick.hpp"
#include "textkit/text_helpers.hpp"

namespace {

// Only a to z change; every other code, the second code of a key without a character
// included, stays as it came.
uint8_t upper_case_key(uint8_t code) {
    BoundedText key;
    key.length = 1;
    key.chars[0] = code;
    return upper_case(key).chars[0];
}

bool is_page_key(uint8_t key) {
    return key >= '0' && key <= '6';
}

void write_at(uint8_t column, uint8_t row, const BoundedText& text) {
    console_goto(column, row);
    console_write(text);
}

}  // namespace

void portblick_program(ViewerState& v) {
    // Page 300h, no read yet, no key yet: the same start however often the program has run.
    v = ViewerState{};
    console_clear();
    write_at(57, 5, "Portblick V1.00");
    write_at(1, 24, "Tasten 0..6 zur Auswahl der Registerseiten.");
    write_at(1, 25, "Ende mit ESC     Auslesen mit jeder anderen Taste.");
    draw_row_labels(v);
    draw_column_header();
    do {
        read_page(v);
        ++v.read_count;
        console_goto(1, 22);
        // The count only grows, so the field never keeps stale digits. The cursor then waits
        // behind the text, at (27, 22).
        console_write_int(v.read_count, 10);
        console_write(" mal ausgelesen.");
        v.last_key = upper_case_key(read_key());
        if (is_page_key(v.last_key)) {
            v.page_first = static_cast<uint16_t>((v.last_key - '0') * 0x100);
            v.page_last = static_cast<uint16_t>(v.page_first + 0xFF);
            // The old values stay on the screen until the next pass overwrites them.
            draw_row_labels(v);
        }
    } while (v.last_key != key_escape);
    // ESC: no further pass.
    console_clear();
    program_exit(0);
}
