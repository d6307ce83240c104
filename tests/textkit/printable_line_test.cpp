// Messages that quote what the user typed: nothing in them may break the line or act on the
// terminal, and everything else reads as typed.
#include "textkit/printable_line.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PrintableLine, ControlCharactersAndMalformedBytesBecomeQuestionMarks) {
    const struct {
        std::string_view text;
        std::string_view shown;
    } cases[] = {
        {"/dev/ttyS0:DCD", "/dev/ttyS0:DCD"},
        {"Prüfung ßÄ ╔═╗ €", "Prüfung ßÄ ╔═╗ €"},  // umlauts and other characters as they are
        {"a\nb\rc\td", "a?b?c?d"},
        {"\x1B[31mrot\x1B[0m", "?[31mrot?[0m"},
        {std::string_view("x\0y", 3), "x?y"},
        {"del\x7F", "del?"},
        {"\xC2\x9B"
         "31m",
         "?31m"},                          // CSI as a C1 control in UTF-8
        {"\xC2\xA0nbsp", "\xC2\xA0nbsp"},  // the first character past the C1 range
        {"\x9B"
         "31m",
         "?31m"},            // CSI as a lone byte: no UTF-8
        {"\xC3", "?"},       // a character cut off
        {"\xC0\xAF", "??"},  // an overlong '/'
    };
    for (const auto& c : cases) EXPECT_EQ(printable_line(c.text), c.shown) << c.text;
}

}  // namespace
