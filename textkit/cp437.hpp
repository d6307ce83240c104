#pragma once
// Code page 437, the PC's character set, and UTF-8, the terminal's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The UTF-8 form of a code page 437 byte. The control range 01h-1Fh shows the PC's glyphs for it,
// and 00h a blank, as the PC's text screen does.
std::string_view cp437_to_utf8(uint8_t c);
// A text of code page 437 bytes in UTF-8.
std::string cp437_text_to_utf8(std::string_view text);
// The code page 437 byte of one Unicode code point, if the code page has it.
std::optional<uint8_t> cp437_from_unicode(char32_t code_point);
