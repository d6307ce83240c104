/*
 * Formats numbers and joins or converts BoundedText values within their 255 characters. hex_byte
 * overwrites its target while append_bounded extends it, so hex_word formats each half in a text
 * of its own and then appends both.
 */
#include "text_helpers.hpp"

#include <string>

namespace {
constexpr char hex_digits[] = "0123456789ABCDEF";
}

void hex_byte(uint8_t value, BoundedText& text) {
    text.length = 2;
    text.chars[0] = static_cast<uint8_t>(hex_digits[value >> 4]);
    text.chars[1] = static_cast<uint8_t>(hex_digits[value & 0x0F]);
}

void hex_word(uint16_t value, BoundedText& text) {
    // For 1A2Fh, high becomes "1A" and low "2F"; a text holding 254 characters would take only the
    // '1'.
    BoundedText high;
    BoundedText low;
    hex_byte(static_cast<uint8_t>(value >> 8), high);
    hex_byte(static_cast<uint8_t>(value & 0xFF), low);
    append_bounded(text, high);
    append_bounded(text, low);
}

void append_bounded(BoundedText& text, const BoundedText& tail) {
    // Taken once: when tail is text itself, its length grows while we append.
    const uint8_t n = tail.length;
    // n is at most 255, so i reaches it before it could wrap.
    for (uint8_t i = 0; i < n; ++i) {
        if (text.length == BoundedText::max_length) return;
        text.chars[text.length] = tail.chars[i];
        ++text.length;
    }
}

BoundedText upper_case(const BoundedText& source) {
    BoundedText result = source;
    for (uint8_t i = 0; i < result.length; ++i) {
        uint8_t& c = result.chars[i];
        if (c >= 0x61 && c <= 0x7A) c = static_cast<uint8_t>(c - 0x20);
    }
    return result;
}

BoundedText decimal_text(int32_t value) {
    return BoundedText(std::to_string(value));
}
