// parse_decimal, as both realisations give it: the value, or the position of the fault.
#include <gtest/gtest.h>

#include "platform/platform.hpp"

namespace {

// Runs a table of texts through parse_decimal: a good one gives its value and position 0, a bad
// one the place, counted from 1, where it stops being a number. That is one past the end for "-",
// and the tenth digit, which overflows, for 2147483648.
TEST(ParseDecimal, ValueOrPositionOfTheFault) {
    const struct {
        const char* text;
        int32_t value;
        uint16_t position;
    } cases[] = {
        {"59", 59, 0},
        {"5A", 0, 2},
        {"A5", 0, 1},
        {"", 0, 1},
        {" 7", 7, 0},
        {"7 ", 0, 2},
        {"  ", 0, 3},
        {"-", 0, 2},
        {"+12", 12, 0},
        {"-12", -12, 0},
        {"--1", 0, 2},
        {"00", 0, 0},
        {"2147483647", 2147483647, 0},
        {"2147483648", 0, 10},
        {"-2147483648", -2147483647 - 1, 0},
        {"99999999999", 0, 10},
    };
    for (const auto& c : cases) {
        const ParsedDecimal p = parse_decimal(BoundedText(c.text));
        // Checked for faults too: the value must then be 0, so the position alone tells "00" from
        // an error.
        EXPECT_EQ(p.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(p.error_position, c.position) << '"' << c.text << '"';
    }
}

}  // namespace
