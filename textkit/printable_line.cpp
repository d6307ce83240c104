/*
 * Walks the text one UTF-8 character or malformed run at a time, so a rejected run of several
 * bytes becomes a single '?'.
 */
#include "textkit/printable_line.hpp"

#include "textkit/utf8.hpp"

std::string printable_line(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const Utf8Char c = utf8_front(text);
        const bool control = c.code_point < 0x20 || (c.code_point >= 0x7F && c.code_point < 0xA0);
        if (c.well_formed && !control) {
            out.append(text.substr(0, c.length));
        } else {
            out.push_back('?');
        }
        // The length is at least 1 for non-empty text, so the loop ends.
        text.remove_prefix(c.length);
    }
    return out;
}
