// The 80x25 screen that both realisations keep: field widths, wrapping, scrolling, clearing.
#include "pc/text_screen.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// A blank row gives "": find_last_not_of returns npos, npos + 1 wraps to 0, and erase(0) drops
// everything. Blanks written at the end of a row are trimmed as well, so they look the same as
// untouched cells.
std::string row_text(const TextScreen& s, uint8_t row) {
    std::string r = s.row_bytes(row);
    r.erase(r.find_last_not_of(' ') + 1);
    return r;
}

// The width is a minimum: "ab" at width 3 gets one blank in front, while "abcd" at width 2 is
// shown whole.
TEST(TextScreen, FieldWidthPadsOnTheLeftAndNeverCuts) {
    const struct {
        const char* text;
        uint16_t width;
        const char* shown;
    } cases[] = {{"ab", 3, " ab"},    {"ab", 0, "ab"},         {"ab", 1, "ab"}, {"ab", 2, "ab"},
                 {"abcd", 2, "abcd"}, {"1", 10, "         1"}, {"-5", 3, " -5"}};
    // A new screen for each case starts the text at column 1 of row 1.
    for (const auto& c : cases) {
        TextScreen s;
        s.write(BoundedText(c.text), c.width);
        EXPECT_EQ(row_text(s, 1), c.shown) << c.text << " width " << c.width;
        // The cursor stands one past the last character: " ab" fills columns 1 to 3 and leaves it
        // at 4.
        EXPECT_EQ(s.cursor_column(), 1 + std::string(c.shown).size());
    }
}

TEST(TextScreen, GotoOffTheScreenLeavesTheCursor) {
    TextScreen s;
    s.go_to(10, 12);
    // Each pair is wrong in one coordinate only. A half-done move would show: {0, 5} must not take
    // over row 5 either.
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
    // Index 78 is column 79. substr throws if the trimmed row is shorter than 78 characters.
    EXPECT_EQ(row_text(s, 24).substr(78), "ab");
    EXPECT_EQ(row_text(s, 25), "c");
    EXPECT_EQ(s.cursor_row(), 25);

    s.go_to(80, 25);
    s.write(BoundedText("z"), 0);  // into column 80 of row 25: the screen scrolls
    EXPECT_EQ(row_text(s, 1), "");
    EXPECT_EQ(row_text(s, 23).substr(78), "ab");
    // The old row 25 has moved up: c in column 1, 78 blanks in columns 2 to 79, z in column 80.
    EXPECT_EQ(row_text(s, 24), std::string("c") + std::string(78, ' ') + "z");
    EXPECT_EQ(row_text(s, 25), "");
    // The wrap comes as soon as column 80 is filled, without waiting for another character.
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.cursor_row(), 25);

    s.newline();  // newline on row 25 scrolls again and stays on row 25
    EXPECT_EQ(row_text(s, 23), std::string("c") + std::string(78, ' ') + "z");
    EXPECT_EQ(s.cursor_row(), 25);
}

// write puts the text's characters, its blanks first, as put does one by one: across column 80
// and row 25 too, cursor and changed rows alike.
TEST(TextScreen, WriteIsPutCharacterByCharacter) {
    for (const uint8_t row : {1, 24, 25}) {
        for (const uint8_t column : {1, 40, 74, 79, 80}) {
            // Widths 0 and 6 add no blanks to the six letters. Width 9 from column 74 puts blanks
            // in 74 to 76 and wraps after the d in column 80; width 90 fills more than a whole
            // row.
            for (const uint16_t width : {0, 6, 9, 90}) {
                TextScreen written, put;
                for (TextScreen* s : {&written, &put}) {
                    s->write(BoundedText("top"), 0);
                    s->go_to(column, row);
                    // Takes away the rows changed by the setup, so that the comparison at the end
                    // covers only the writing under test.
                    s->take_dirty();
                }
                const std::string text = "abcdef";
                written.write(BoundedText(text), width);
                for (size_t k = text.size(); k < width; ++k) put.put(' ');
                for (const char c : text) put.put(static_cast<uint8_t>(c));
                for (uint8_t r = 1; r <= TextScreen::rows; ++r) {
                    EXPECT_EQ(written.row_bytes(r), put.row_bytes(r))
                        << "row " << +r << " after writing at " << +column << "," << +row
                        << " width " << width;
                }
                EXPECT_EQ(written.cursor_column(), put.cursor_column());
                EXPECT_EQ(written.cursor_row(), put.cursor_row());
                EXPECT_EQ(written.take_dirty(), put.take_dirty());
            }
        }
    }
}

TEST(TextScreen, ClearToEndOfLineKeepsTheCursorAndClearMovesItHome) {
    TextScreen s;
    s.write(BoundedText("Donnerstag, den 24."), 0);
    // Column 11 holds the comma after the ten letters, so the cursor's own cell must be cleared
    // too.
    s.go_to(11, 1);
    s.clear_eol();
    EXPECT_EQ(row_text(s, 1), "Donnerstag");
    EXPECT_EQ(s.cursor_column(), 11);
    s.clear();
    EXPECT_EQ(row_text(s, 1), "");
    EXPECT_EQ(s.cursor_column(), 1);
    EXPECT_EQ(s.cursor_row(), 1);
}

}  // namespace
