// The rules both realisations share: field widths, wrapping and scrolling, parse_decimal, and
// the values the DOS clock accepts.
#include <gtest/gtest.h>

#include "platform/common/dos_clock_rules.hpp"
#include "platform/common/text_screen.hpp"
#include "platform/platform.hpp"
#include "textkit/text_helpers.hpp"

namespace {

// Cuts the blanks that fill a row. On an empty row find_last_not_of returns npos, which wraps to 0
// when 1 is added, so the whole text is erased.
std::string row_text(const TextScreen& s, uint8_t row) {
    std::string r = s.row_bytes(row);
    r.erase(r.find_last_not_of(' ') + 1);
    return r;
}

TEST(TextScreen, FieldWidthPadsOnTheLeftAndNeverCuts) {
    const struct {
        const char* text;
        uint16_t width;
        const char* shown;
    } cases[] = {{"ab", 3, " ab"},    {"ab", 0, "ab"},         {"ab", 1, "ab"}, {"ab", 2, "ab"},
                 {"abcd", 2, "abcd"}, {"1", 10, "         1"}, {"-5", 3, " -5"}};
    for (const auto& c : cases) {
        // A new screen for each case puts the cursor back at column 1, which the column check
        // below relies on.
        TextScreen s;
        s.write(BoundedText(c.text), c.width);
        EXPECT_EQ(row_text(s, 1), c.shown) << c.text << " width " << c.width;
        EXPECT_EQ(s.cursor_column(), 1 + std::string(c.shown).size());
    }
    EXPECT_EQ(decimal_text(-5).view(), "-5");
    // Written as a subtraction because 2147483648 does not fit an int.
    EXPECT_EQ(decimal_text(-2147483647 - 1).view(), "-2147483648");
}

TEST(TextScreen, GotoOffTheScreenLeavesTheCursor) {
    TextScreen s;
    s.go_to(10, 12);
    // Each pair has one coordinate just outside 1 to 80 or 1 to 25 and the other inside, so both
    // are checked separately; a refused move must not take over the valid half.
    for (auto [c, r] : {std::pair<uint8_t, uint8_t>{0, 5}, {81, 1}, {1, 26}, {5, 0}}) {
        s.go_to(c, r);
        EXPECT_EQ(s.cursor_column(), 10);
        EXPECT_EQ(s.cursor_row(), 12);
    }
    s.go_to(80, 25);
    EXPECT_EQ(s.cursor_column(), 80);
}

TEST(TextScreen, WrapsAtColumn80AndScrollsAtRow25) {
    TextScreen s;
    s.write(BoundedText("top"), 0);
    s.go_to(79, 24);
    s.write(BoundedText("abc"), 0);  // a, b in columns 79 and 80 of row 24, c on row 25
    // substr counts from 0, so 78 is column 79.
    EXPECT_EQ(row_text(s, 24).substr(78), "ab");
    EXPECT_EQ(row_text(s, 25), "c");
    EXPECT_EQ(s.cursor_row(), 25);

    s.go_to(80, 25);
    // Filling the last cell scrolls at once, without waiting for another character, so text that
    // ends there costs the top row.
    s.write(BoundedText("z"), 0);  // into column 80 of row 25: the screen scrolls
    EXPECT_EQ(row_text(s, 1), "");
    EXPECT_EQ(row_text(s, 23).substr(78), "ab");
    // The old row 25 has moved up whole: c in column 1, 78 blanks, and z in column 80.
    EXPECT_EQ(row_text(s, 24), std::string("c") + std::string(78, ' ') + "z");
    EXPECT_EQ(row_text(s, 25), "");
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.cursor_row(), 25);

    s.newline();  // newline on row 25 scrolls again and stays on row 25
    EXPECT_EQ(row_text(s, 23), std::string("c") + std::string(78, ' ') + "z");
    EXPECT_EQ(s.cursor_row(), 25);
}

TEST(TextScreen, ClearToEndOfLineKeepsTheCursorAndClearMovesItHome) {
    TextScreen s;
    s.write(BoundedText("Donnerstag, den 24."), 0);
    s.go_to(11, 1);
    // Clearing includes the cursor's own cell: the comma in column 11 goes, the ten letters before
    // it stay.
    s.clear_eol();
    EXPECT_EQ(row_text(s, 1), "Donnerstag");
    EXPECT_EQ(s.cursor_column(), 11);
    s.clear();
    EXPECT_EQ(row_text(s, 1), "");
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.cursor_row(), 1);
}

TEST(ParseDecimal, ValueOrPositionOfTheFault) {
    // Position 0 means success; otherwise it is the faulty character counted from 1, and the value
    // is 0. Text that ends too early puts the fault one past its end, as with "-" at 2. Leading
    // blanks are skipped but trailing ones are faults. In 2147483648 the tenth digit is the first
    // that no longer fits, while with a minus sign the same digits are still valid.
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
        EXPECT_EQ(p.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(p.error_position, c.position) << '"' << c.text << '"';
    }
}

TEST(DosClockRules, RefusesWhatDosRefuses) {
    // The largest accepted time comes first, then each field in turn goes one past its limit while
    // the others are 0.
    EXPECT_TRUE(dos_time_valid(23, 59, 59, 99));
    EXPECT_FALSE(dos_time_valid(24, 0, 0, 0));
    EXPECT_FALSE(dos_time_valid(0, 60, 0, 0));
    EXPECT_FALSE(dos_time_valid(0, 0, 60, 0));
    EXPECT_FALSE(dos_time_valid(0, 0, 0, 100));

    // Years run from 1980 to 2099, so the two-digit 92 is refused and not completed. The year 2000
    // is a leap year although it divides by 100, because it also divides by 400.
    const struct {
        uint16_t y, m, d;
        bool ok;
    } dates[] = {{1992, 12, 24, true}, {92, 12, 24, false},  {1979, 12, 31, false},
                 {1980, 1, 1, true},   {2099, 12, 31, true}, {2100, 1, 1, false},
                 {2026, 4, 31, false}, {2026, 4, 30, true},  {2027, 2, 29, false},
                 {2028, 2, 29, true},  {2000, 2, 29, true},  {2026, 0, 1, false},
                 {2026, 13, 1, false}, {2026, 1, 0, false},  {2026, 1, 32, false}};
    for (const auto& c : dates) {
        EXPECT_EQ(dos_date_valid(c.y, c.m, c.d), c.ok) << c.y << '-' << c.m << '-' << c.d;
    }
}

}  // namespace
