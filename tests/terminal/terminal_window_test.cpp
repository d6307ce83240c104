/*
 * Checks where a window of 25 rows and 80 columns lands on a terminal, and how a cursor report is
 * cut out of input bytes that may also hold keys. The placement works from a cursor position or,
 * without one, from the bottom row. The extraction changes the byte vector in place, and only when
 * it finds a complete report.
 */
#include "terminal/terminal_window.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PlaceWindow, HoldsTheCursorAndTouchesNothingAboveIt) {
    const struct {
        const char* name;
        uint16_t terminal_rows;
        std::optional<TerminalCursor> cursor;
        // top is a row of the terminal, while column and row count from 1 inside the window. With
        // 50 rows the lowest top is 50 - 24 = 26, so a cursor in row 40 gives top 26 and window
        // row 40 - 26 + 1 = 15.
        uint16_t top;
        uint8_t column, row;
    } cases[] = {
        {"25 rows: the whole terminal", 25, TerminalCursor{1, 7}, 1, 1, 7},
        {"25 rows, cursor at the bottom", 25, TerminalCursor{1, 25}, 1, 1, 25},
        {"taller, room below the cursor", 50, TerminalCursor{3, 10}, 10, 3, 1},
        {"taller, room for exactly 25 rows", 50, TerminalCursor{1, 26}, 26, 1, 1},
        {"taller, cursor near the bottom", 50, TerminalCursor{1, 40}, 26, 1, 15},
        {"taller, cursor at the bottom", 50, TerminalCursor{1, 50}, 26, 1, 25},
        {"wider, cursor right of column 80", 25, TerminalCursor{120, 4}, 1, 80, 4},
        {"no answer: bottom row", 25, std::nullopt, 1, 1, 25},
        {"no answer, taller: bottom row", 60, std::nullopt, 36, 1, 25},
    };
    for (const auto& c : cases) {
        const TerminalWindow w = place_window(c.terminal_rows, c.cursor);
        EXPECT_EQ(w.top, c.top) << c.name;
        EXPECT_EQ(w.cursor_column, c.column) << c.name;
        EXPECT_EQ(w.cursor_row, c.row) << c.name;
    }
}

std::vector<uint8_t> bytes_of(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(CursorReport, IsTakenOutAndKeysAroundItStay) {
    std::vector<uint8_t> bytes = bytes_of("ab\x1B[12;40R\x1B[A");
    const auto cursor = take_cursor_report(bytes);
    ASSERT_TRUE(cursor);
    // The report names the row first, whereas TerminalCursor above is filled column first.
    EXPECT_EQ(cursor->row, 12);
    EXPECT_EQ(cursor->column, 40);
    EXPECT_EQ(bytes, bytes_of("ab\x1B[A"));
}

TEST(CursorReport, KeySequencesAreNotTakenForIt) {
    for (const std::string s :
         {"\x1B[A", "\x1B[12R", "\x1B[;5R", "\x1B[12;R", "\x1B[12;40", "\x1B[1;2;3R"}) {
        std::vector<uint8_t> bytes = bytes_of(s);
        // The message leaves out the ESC, so that a failure does not send a live sequence to the
        // terminal.
        EXPECT_FALSE(take_cursor_report(bytes)) << s.substr(1);
        EXPECT_EQ(bytes, bytes_of(s)) << s.substr(1);
    }
}

// The search has to start afresh at the second ESC; the unfinished bytes before it stay in the
// input.
TEST(CursorReport, FoundAfterAnIncompleteSequenceTypedAhead) {
    std::vector<uint8_t> bytes = bytes_of("\x1B[1;\x1B[3;7R");
    const auto cursor = take_cursor_report(bytes);
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->row, 3);
    EXPECT_EQ(cursor->column, 7);
    EXPECT_EQ(bytes, bytes_of("\x1B[1;"));
}

}  // namespace
