/*
 * Reads blanks, an optional sign and digits, and returns the value with 0, or 0 with the position,
 * counted from 1, where reading failed.
 */
#include <cstdint>

#include "platform/platform.hpp"

ParsedDecimal parse_decimal(const BoundedText& text) {
    uint16_t i = 0;
    while (i < text.length && text.chars[i] == ' ') ++i;
    bool negative = false;
    if (i < text.length && (text.chars[i] == '+' || text.chars[i] == '-')) {
        negative = text.chars[i] == '-';
        ++i;
    }
    // Without digits the position is one past the end: "-" gives 2.
    if (i == text.length) return {0, static_cast<uint16_t>(text.length + 1)};
    // Accumulated as a magnitude of up to 2^31, so that -2147483648 still parses.
    int64_t magnitude = 0;
    const int64_t limit = negative ? 2147483648LL : 2147483647LL;
    for (; i < text.length; ++i) {
        const uint8_t c = text.chars[i];
        if (c < '0' || c > '9') return {0, static_cast<uint16_t>(i + 1)};
        magnitude = magnitude * 10 + (c - '0');
        // Testing after each digit keeps the 64-bit magnitude from overflowing, however long the
        // text.
        if (magnitude > limit) return {0, static_cast<uint16_t>(i + 1)};
    }
    return {static_cast<int32_t>(negative ? -magnitude : magnitude), 0};
}
