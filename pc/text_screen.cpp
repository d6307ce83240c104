/*
 * Keeps a grid of cells, a cursor and a mask of changed rows in step. Whatever changes a cell
 * marks its row, and take_dirty hands the mask over and resets it. Text enters through put or, in
 * runs, through write; both wrap by way of newline, which scrolls once the cursor is on the last
 * row.
 */
#include "text_screen.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace {
// Bits 0 to 24, one for each of the 25 rows: 0x1FFFFFF.
constexpr uint32_t all_rows = (1u << TextScreen::rows) - 1;
}

TextScreen::TextScreen() {
    clear();
}

std::string TextScreen::row_bytes(uint8_t row) const {
    const auto& r = cells_[row - 1];
    return {r.begin(), r.end()};
}

void TextScreen::go_to(uint8_t column, uint8_t row) {
    if (column < 1 || column > columns || row < 1 || row > rows) return;
    column_ = column;
    row_ = row;
}

void TextScreen::put(uint8_t c) {
    cells_[row_ - 1][column_ - 1] = c;
    dirty_ |= 1u << (row_ - 1);
    if (column_ < columns) {
        ++column_;
        return;
    }
    newline();
}

void TextScreen::write(const BoundedText& text, uint16_t width) {
    // As put, character by character: the characters that stay before column 80 go in at once,
    // the one that reaches it wraps.
    const auto run = [this](size_t count, const uint8_t* chars) {
        while (count > 0) {
            // Reaches column 79 at most, so the cursor stays on the screen. Five characters from
            // column 78: two go to columns 78 and 79, put writes the third in column 80 and wraps,
            // and the last two start the next row.
            const size_t here = std::min<size_t>(count, columns - column_);
            if (here == 0) {
                put(chars ? *chars : ' ');
                if (chars) ++chars;
                --count;
                continue;
            }
            uint8_t* at = cells_[row_ - 1].data() + (column_ - 1);
            if (chars) {
                std::copy_n(chars, here, at);
                chars += here;
            } else {
                std::fill_n(at, here, ' ');
            }
            dirty_ |= 1u << (row_ - 1);
            column_ = static_cast<uint8_t>(column_ + here);
            count -= here;
        }
    };
    if (width > text.length) run(width - text.length, nullptr);
    run(text.length, text.chars.data());
}

void TextScreen::newline() {
    column_ = 1;
    if (row_ < rows) {
        ++row_;
    } else {
        scroll_up();
    }
}

void TextScreen::clear_eol() {
    auto& r = cells_[row_ - 1];
    std::fill(r.begin() + (column_ - 1), r.end(), ' ');
    dirty_ |= 1u << (row_ - 1);
}

void TextScreen::clear() {
    for (auto& r : cells_) r.fill(' ');
    column_ = 1;
    row_ = 1;
    dirty_ = all_rows;
}

uint32_t TextScreen::take_dirty() {
    return std::exchange(dirty_, 0);
}

void TextScreen::scroll_up() {
    // The ranges overlap; moving from the top down reads each row before it is overwritten.
    std::move(cells_.begin() + 1, cells_.end(), cells_.begin());
    cells_.back().fill(' ');
    dirty_ = all_rows;
}
