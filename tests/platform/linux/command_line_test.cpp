#include "platform/linux/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> words_of(std::vector<const char*> args) {
    std::vector<std::string> out;
    for (const BoundedText& w : dos_words(args)) out.emplace_back(w.view());
    return out;
}

using Words = std::vector<std::string>;

TEST(DosWords, SplitAsDosDoesWhateverTheShellDid) {
    EXPECT_EQ(words_of({}), Words{});
    EXPECT_EQ(words_of({"1", "/nosync"}), (Words{"1", "/nosync"}));
    EXPECT_EQ(words_of({"1 /NOSYNC"}), (Words{"1", "/NOSYNC"}));
    EXPECT_EQ(words_of({"", "  ", "2"}), Words{"2"});
    EXPECT_EQ(words_of({"1\t/NOADJUST\x01x"}), (Words{"1", "/NOADJUST", "x"}));
}

TEST(DosWords, TextBecomesCodePage437) {
    EXPECT_EQ(words_of({"M\xC3\xA4rz"}), Words{"M\x84rz"});
    EXPECT_EQ(words_of({"\xE2\x82\xAC"}), Words{"?"});  // the euro sign: not in the code page
    // Not UTF-8: no character, as the key decoder and pcsim's --keys have it too.
    EXPECT_EQ(words_of({"\xE4"
                        "b"}),
              Words{"?b"});
    EXPECT_EQ(words_of({"\xC1\x81"}), Words{"??"});       // an overlong 'A' is not 'A'
    EXPECT_EQ(words_of({"\xED\xA0\x80"}), Words{"???"});  // a surrogate
    EXPECT_EQ(words_of({"\xC2\xA0"
                        "a"}),
              Words{"\xFF"
                    "a"});  // no-break space is above the blank
}

TEST(DosWords, AWordKeepsItsFirst255Characters) {
    const std::string long_word(300, 'a');
    const Words w = words_of({long_word.c_str()});
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0], std::string(255, 'a'));
}

}  // namespace
