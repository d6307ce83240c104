#include "platform/linux/command_line.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "pc/arguments.hpp"
#include "textkit/cp437.hpp"
#include "textkit/utf8.hpp"

namespace {

std::string to_cp437(std::string_view utf8) {
    std::string out;
    while (!utf8.empty()) {
        const Utf8Char c = utf8_front(utf8);
        // ASCII stays as it is, control codes included (they part the words); a character the
        // code page lacks, and a malformed run of bytes, become '?'.
        std::optional<uint8_t> b;
        if (c.well_formed) {
            b = c.code_point < 0x80 ? static_cast<uint8_t>(c.code_point)
                                    : cp437_from_unicode(c.code_point);
        }
        out += b ? static_cast<char>(*b) : '?';
        utf8.remove_prefix(c.length);
    }
    return out;
}

}  // namespace

std::vector<BoundedText> dos_words(std::span<const char* const> args) {
    std::string line;
    for (const char* a : args) {
        line += ' ';
        line += to_cp437(a);
    }
    return split_dos_words(line);
}
