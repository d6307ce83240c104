#include "platform/linux/command_line.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "platform/common/cp437.hpp"

namespace {

// The length of the UTF-8 character at s[i] and its code point; 0 when the bytes there are not
// one (a byte of another encoding, or a character cut off).
size_t utf8_at(std::string_view s, size_t i, char32_t& cp) {
    const auto b = static_cast<uint8_t>(s[i]);
    size_t extra = 0;
    char32_t smallest = 0;
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1;
        cp = b & 0x1Fu;
        smallest = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2;
        cp = b & 0x0Fu;
        smallest = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3;
        cp = b & 0x07u;
        smallest = 0x10000;
    } else {
        return 0;
    }
    if (i + extra >= s.size()) return 0;
    for (size_t k = 1; k <= extra; ++k) {
        const auto c = static_cast<uint8_t>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3Fu);
    }
    if (cp < smallest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return extra + 1;
}

std::string to_cp437(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        char32_t cp = 0;
        const size_t length = utf8_at(utf8, i, cp);
        if (length == 0) {
            out += utf8[i++];
            continue;
        }
        const std::optional<uint8_t> c = cp437_from_unicode(cp);
        out += c ? static_cast<char>(*c) : '?';
        i += length;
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
    std::vector<BoundedText> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && static_cast<uint8_t>(line[i]) <= ' ') ++i;
        const size_t start = i;
        while (i < line.size() && static_cast<uint8_t>(line[i]) > ' ') ++i;
        if (i > start) words.emplace_back(std::string_view(line).substr(start, i - start));
    }
    return words;
}
