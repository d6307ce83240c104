/*
 * Copies the bytes into fixed storage, clamping before the narrowing: 300 bytes give length 255,
 * not 44.
 */
#include "textkit/bounded_text.hpp"

#include <algorithm>

BoundedText::BoundedText(std::string_view s) {
    length = static_cast<uint8_t>(std::min<size_t>(s.size(), max_length));
    std::copy_n(s.begin(), length, chars.begin());
}
