// The port table: column header, row labels and the values of one pass over the page.
#include "platform/platform.hpp"
#include "portview/portblick.hpp"
#include "textkit/text_helpers.hpp"

namespace {

constexpr uint8_t first_row = 4;      // the row of page_first + 00h..0Fh
constexpr uint8_t values_column = 6;  // under the header
constexpr uint16_t ports_per_row = 0x10;

}  // namespace

void draw_row_labels(const ViewerState& v) {
    uint16_t base = v.page_first;
    uint8_t row = first_row;
    BoundedText label;
    // Four digits always, so a new page leaves nothing of the old labels.
    do {
        label = BoundedText();
        console_goto(1, row);
        hex_word(base, label);
        console_write(label, 5);
        base = static_cast<uint16_t>(base + ports_per_row);
        ++row;
    } while (base < v.page_last);
}

void draw_column_header() {
    console_goto(values_column, 2);
    BoundedText head;
    for (uint8_t offset = 0; offset < ports_per_row; ++offset) {
        hex_byte(offset, head);
        console_write(head, 3);
    }
}

void read_page(const ViewerState& v) {
    uint16_t base = v.page_first;
    uint8_t row = first_row;
    BoundedText value;
    while (base < v.page_last) {
        console_goto(values_column, row);
        for (uint16_t offset = 0; offset < ports_per_row; ++offset) {
            // One input per port and its value on the screen before the next port is read: a
            // register that changes when read is touched once a pass, in ascending order.
            hex_byte(port_in(static_cast<uint16_t>(base + offset)), value);
            console_write(value, 3);
        }
        base = static_cast<uint16_t>(base + ports_per_row);
        ++row;
    }
}
