// The console's other forms of output, the same whichever realisation shows the text.
#include "platform/platform.hpp"
#include "textkit/text_helpers.hpp"

void console_write(char c, uint16_t width) {
    BoundedText t;
    t.length = 1;
    t.chars[0] = static_cast<uint8_t>(c);
    console_write(t, width);
}

void console_write_int(int32_t value, uint16_t width) {
    console_write(decimal_text(value), width);
}
