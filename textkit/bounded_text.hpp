#pragma once
// A text of 0 to 255 single-byte characters (code page 437) with its length. Fixed storage:
// nothing is allocated, and no operation can make it longer than 255.
#include <array>
#include <cstdint>
#include <string_view>

struct BoundedText {
    static constexpr uint8_t max_length = 255;
    uint8_t length = 0;
    std::array<uint8_t, max_length> chars{};

    BoundedText() = default;
    // From a literal or any bytes: the first 255 are kept.
    // Texts are written as literals, so both conversions are implicit.
    BoundedText(std::string_view s);  // NOLINT(google-explicit-constructor)
    BoundedText(const char* s)
        : BoundedText(std::string_view(s)) {}  // NOLINT(google-explicit-constructor)

    std::string_view view() const { return {reinterpret_cast<const char*>(chars.data()), length}; }
    friend bool operator==(const BoundedText& a, const BoundedText& b) {
        return a.view() == b.view();
    }
};
