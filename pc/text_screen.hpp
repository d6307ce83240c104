#pragma once
// The 80x25 text screen as the programs see it: cells of code page 437, one cursor, wrap at
// column 80 and scroll at row 25. Both realisations keep one: the simulated PC as its screen,
// the terminal console as the picture it mirrors onto the terminal.
#include <array>
#include <cstdint>
#include <string>

#include "textkit/bounded_text.hpp"

class TextScreen {
  public:
    static constexpr uint8_t columns = 80;
    static constexpr uint8_t rows = 25;

    TextScreen();

    uint8_t cursor_column() const { return column_; }
    uint8_t cursor_row() const { return row_; }
    uint8_t cell(uint8_t column, uint8_t row) const { return cells_[row - 1][column - 1]; }
    // The row's 80 bytes, trailing blanks included.
    std::string row_bytes(uint8_t row) const;

    // A position off the screen leaves the cursor where it was.
    void go_to(uint8_t column, uint8_t row);
    // At the cursor; a character written into column 80 moves the cursor to column 1 of the next
    // row, and on row 25 that scrolls the screen.
    void put(uint8_t c);
    // Blanks first, then the text whole: right-aligned in width, never cut.
    void write(const BoundedText& text, uint16_t width);
    void newline();
    void clear_eol();
    void clear();

    // Rows changed since the last take_dirty(), as a bit mask (bit r-1 for row r); a scroll marks
    // every row.
    uint32_t take_dirty();

  private:
    void scroll_up();
    std::array<std::array<uint8_t, columns>, rows> cells_{};
    uint8_t column_ = 1;
    uint8_t row_ = 1;
    uint32_t dirty_ = 0;
};
