// Code page 437 against UTF-8 over all 256 bytes: what the screen shows reads back as the byte.
#include "textkit/cp437.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "textkit/utf8.hpp"

namespace {

TEST(Cp437, EveryByteShowsAsOneCharacterThatReadsBackAsIt) {
    std::set<std::string> shown;
    for (unsigned c = 0; c < 256; ++c) {
        const std::string_view utf8 = cp437_to_utf8(static_cast<uint8_t>(c));
        const Utf8Char u = utf8_front(utf8);
        ASSERT_TRUE(u.well_formed && u.length == utf8.size()) << "byte " << c;
        if (c == 0) {
            EXPECT_EQ(utf8, " ");  // the PC shows 00h as a blank
            continue;
        }
        EXPECT_TRUE(shown.insert(std::string(utf8)).second) << "byte " << c << " shows as another";
        if (c < 0x20) {
            // The glyphs of the control range are shown, never read: typed, they would be
            // control codes.
            EXPECT_FALSE(cp437_from_unicode(u.code_point).has_value()) << "byte " << c;
        } else {
            EXPECT_EQ(cp437_from_unicode(u.code_point), c) << "byte " << c;
        }
    }
    EXPECT_FALSE(cp437_from_unicode(0x20AC).has_value());  // the euro sign is not in the code page
}

}  // namespace
