/*
 * Checks helpers that build text in a BoundedText, which holds at most 255 characters. Some write
 * into a text passed to them, either replacing its content or appending to it, while others return
 * a new one. Appending past the limit cuts the tail off silently, so callers get no sign of the
 * loss.
 */
#include "textkit/text_helpers.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

BoundedText filled(size_t n, char c = 'x') {
    return BoundedText(std::string(n, c));
}

TEST(HexByte, ReplacesTextWithTwoUpperCaseDigits) {
    const struct {
        uint8_t value;
        const char* text;
    } cases[] = {{0, "00"}, {10, "0A"}, {255, "FF"}, {0x59, "59"}, {7, "07"}};
    for (const auto& c : cases) {
        // Starting from 200 characters shows that the old content is replaced, not added to.
        BoundedText t = filled(200);
        hex_byte(c.value, t);
        EXPECT_EQ(t.view(), c.text) << int(c.value);
    }
}

// When room runs out, the leading digits are the ones kept: after 253 characters, 03FF leaves just
// "03".
TEST(HexWord, AppendsFourDigitsAsFarAsThereIsRoom) {
    const struct {
        uint16_t value;
        std::string before;
        std::string after;
    } cases[] = {
        {0x3FF, "", "03FF"},
        {0, "ab", "ab0000"},
        {0x3FF, std::string(253, 'x'), std::string(253, 'x') + "03"},
        {0x3FF, std::string(254, 'x'), std::string(254, 'x') + "0"},
        {0x3FF, std::string(255, 'x'), std::string(255, 'x')},
    };
    for (const auto& c : cases) {
        BoundedText t(c.before);
        hex_word(c.value, t);
        EXPECT_EQ(t.view(), c.after) << c.before.size();
    }
}

TEST(AppendBounded, StopsAt255) {
    BoundedText t = filled(250);
    append_bounded(t, BoundedText("0123456789"));
    EXPECT_EQ(t.length, 255);
    EXPECT_EQ(t.view().substr(250), "01234");

    BoundedText unchanged("abc");
    append_bounded(unchanged, BoundedText());
    EXPECT_EQ(unchanged.view(), "abc");
}

// Source and target are the same object here, so the length to copy must not grow along with the
// target. The letters repeat every 26, so the second copy starts with A right after a V and a
// shifted copy would show. From 200 characters, only the first 55 fit again.
TEST(AppendBounded, ToItselfDoublesUpTo255) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred += static_cast<char>('A' + i % 26);
    BoundedText t(hundred);
    append_bounded(t, t);
    EXPECT_EQ(t.view(), hundred + hundred);

    const std::string two_hundred = hundred + hundred;
    BoundedText u(two_hundred);
    append_bounded(u, u);
    EXPECT_EQ(u.view(), two_hundred + two_hundred.substr(0, 55));
}

// The bytes 60h and 7Bh sit directly before 'a' and after 'z', which pins both ends of the range.
TEST(UpperCase, ChangesOnlyAsciiLowerCaseLetters) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/noSync", "/NOSYNC"},
        {"", ""},
        {"Gr\x81\xE1"
         "e",
         "GR\x81\xE1"
         "E"},  // Grüße in code page 437: ü and ß stay
        {"\x60\x7B", "\x60\x7B"},
        {"az09AZ", "AZ09AZ"},
    };
    for (const auto& c : cases) EXPECT_EQ(upper_case(BoundedText(c.in)).view(), c.out) << c.in;
}

TEST(DecimalText, DigitsWithAMinusSignWhenNegative) {
    EXPECT_EQ(decimal_text(0).view(), "0");
    EXPECT_EQ(decimal_text(-5).view(), "-5");
    EXPECT_EQ(decimal_text(2147483647).view(), "2147483647");
    // Written as a subtraction because 2147483648 does not fit a 32-bit int; for the same reason
    // this value cannot simply be negated to get its digits.
    EXPECT_EQ(decimal_text(-2147483647 - 1).view(), "-2147483648");
}

}  // namespace
