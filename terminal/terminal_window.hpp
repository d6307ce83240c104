#pragma once
// Where the PC's 80x25 screen lies on the terminal, and reading the terminal's answer to the
// question where its cursor is. Pure: the bytes come from the caller.
#include <cstdint>
#include <optional>
#include <vector>

struct TerminalCursor {
    uint16_t column = 1;  // terminal columns and rows, from 1
    uint16_t row = 1;
};

// The 25 terminal rows that are the PC's screen, and where its cursor starts.
struct TerminalWindow {
    uint16_t top = 1;           // terminal row of screen row 1
    uint8_t cursor_column = 1;  // the screen's cursor at the start, (1, 1) at the window's top left
    uint8_t cursor_row = 1;
};

// The window starts at the cursor's row when the terminal has 25 rows from there down, so that
// nothing above the cursor is touched; otherwise it is the bottom 25 rows. A cursor right of
// column 80 counts as column 80. Without an answer from the terminal the cursor is taken to be
// at column 1 of the bottom row, where a shell that has filled its terminal leaves it: writing
// there and scrolling up covers nothing that is still in use.
TerminalWindow place_window(uint16_t terminal_rows, std::optional<TerminalCursor> cursor);

// Looks in bytes for the cursor position report ESC [ row ; column R. When found, it is taken out
// and the bytes around it (keys typed meanwhile) stay, in their order.
std::optional<TerminalCursor> take_cursor_report(std::vector<uint8_t>& bytes);
