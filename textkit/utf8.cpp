/*
 * Decodes UTF-8 one byte at a time. A lead byte sets the first bits of the code point, the number
 * of continuation bytes due and the range allowed for the next one; each continuation byte then
 * adds six bits. utf8_front runs a fresh reader over a buffer and turns its steps into a character
 * or a malformed run with its length.
 */
#include "textkit/utf8.hpp"

Utf8Reader::Step Utf8Reader::push(uint8_t byte) {
    if (left_ == 0) {
        low_ = 0x80;
        high_ = 0xBF;
        if (byte < 0x80) {
            code_point_ = byte;
            return Step::character;
        }
        if (byte >= 0xC2 && byte <= 0xDF) {
            left_ = 1;
            code_point_ = byte & 0x1Fu;
        } else if (byte >= 0xE0 && byte <= 0xEF) {
            left_ = 2;
            code_point_ = byte & 0x0Fu;
            if (byte == 0xE0) low_ = 0xA0;   // below: an overlong form of 0000h-07FFh
            if (byte == 0xED) high_ = 0x9F;  // above: the surrogates D800h-DFFFh
        } else if (byte >= 0xF0 && byte <= 0xF4) {
            left_ = 3;
            code_point_ = byte & 0x07u;
            if (byte == 0xF0) low_ = 0x90;   // below: an overlong form of 0000h-FFFFh
            if (byte == 0xF4) high_ = 0x8F;  // above: past 10FFFFh
        } else {
            // A continuation byte with nothing begun, C0 and C1 (only ever overlong), F5-FF.
            return Step::malformed;
        }
        return Step::more;
    }
    if (byte < low_ || byte > high_) {
        left_ = 0;
        return Step::malformed_before;
    }
    // E2 82 AC builds up as 2h, 82h, 20ACh. A narrowed range holds for the second byte only, so
    // the full one is restored here.
    code_point_ = (code_point_ << 6) | (byte & 0x3Fu);
    low_ = 0x80;
    high_ = 0xBF;
    return --left_ == 0 ? Step::character : Step::more;
}

Utf8Char utf8_front(std::string_view bytes) {
    Utf8Reader reader;
    for (size_t i = 0; i < bytes.size(); ++i) {
        switch (reader.push(static_cast<uint8_t>(bytes[i]))) {
            case Utf8Reader::Step::more:
                break;
            case Utf8Reader::Step::character:
                return {true, reader.code_point(), i + 1};
            case Utf8Reader::Step::malformed:
                return {false, 0, i + 1};
            case Utf8Reader::Step::malformed_before:
                // Byte i is left out because it may begin the next character: E2 41 gives length 1
                // and leaves the 'A'. i is at least 1, since this step needs a lead byte before
                // it.
                return {false, 0, i};
        }
    }
    return {false, 0, bytes.size()};
}
