// The PC's screen in a 25-row window of the terminal. The TextScreen held here decides where
// every character goes; the terminal is only told what makes it show the same. Only a scroll
// is left to the terminal (a line feed at the bottom of the scroll region), so that whatever
// stood in the window before the program started moves up with it, as on the PC.
#include <algorithm>
#include <string>

#include "terminal/terminal.hpp"
#include "textkit/cp437.hpp"
#include "textkit/utf8.hpp"

namespace {
constexpr uint8_t last_column = TextScreen::columns;
constexpr uint8_t last_row = TextScreen::rows;

bool row_is_blank(const TextScreen& screen, uint8_t row) {
    for (uint8_t column = 1; column <= last_column; ++column) {
        const uint8_t c = screen.cell(column, row);
        if (c != ' ' && c != 0) return false;
    }
    return true;
}
}  // namespace

TerminalConsole::TerminalConsole(const TerminalWindow& window) : top_(window.top) {
    screen_.go_to(window.cursor_column, window.cursor_row);
    // The terminal's content at the start is not known and stays as it is in the PC's 80
    // columns: nothing is drawn there. What stands right of them is not the PC's and goes.
    screen_.take_dirty();
    if (clear_beside()) {
        move_to_cursor();
        flush();
    }
}

bool TerminalConsole::clear_beside() {
    // On a terminal wider than 80 columns the shell's output stays right of the window, where
    // no call of the program ever writes: erase from column 81 to the end of each window row.
    // An 80-column terminal would take column 81 as column 80 and lose a character of the PC's.
    if (terminal_size().columns <= last_column) return false;
    for (uint16_t row = 0; row < last_row; ++row) {
        out_ += "\033[" + std::to_string(top_ + row) + ";" + std::to_string(last_column + 1) +
                "H\033[K";
    }
    at_column_ = 0;
    at_row_ = 0;
    return true;
}

void TerminalConsole::move_to(uint8_t column, uint8_t row) {
    out_ += "\033[" + std::to_string(top_ + row - 1) + ";" + std::to_string(column) + "H";
    at_column_ = column;
    at_row_ = row;
}

void TerminalConsole::move_to_cursor() {
    if (at_column_ != screen_.cursor_column() || at_row_ != screen_.cursor_row()) {
        move_to(screen_.cursor_column(), screen_.cursor_row());
    }
}

void TerminalConsole::flush() {
    // Too small a terminal shows only the line that says so; the screen is drawn when it fits.
    if (too_small_) out_.clear();
    if (out_.empty()) return;
    terminal_write(out_);
    out_.clear();
    uint8_t row = last_row;
    while (row > 0 && row_is_blank(screen_, row)) --row;
    const uint16_t terminal_row = row == 0 ? 0 : static_cast<uint16_t>(top_ + row - 1);
    if (terminal_row != last_text_row_) {
        last_text_row_ = terminal_row;
        terminal_leave_below(terminal_row);
    }
}

void TerminalConsole::put(uint8_t c) {
    move_to_cursor();
    out_ += cp437_to_utf8(c);
    const bool wraps = screen_.cursor_column() == last_column;
    const bool scrolls = wraps && screen_.cursor_row() == last_row;
    screen_.put(c);
    if (!wraps) {
        ++at_column_;
    } else if (scrolls) {
        // CR LF, not a cursor move: at the window's bottom row the line feed scrolls the window.
        out_ += "\r\n";
        at_column_ = 1;
        at_row_ = last_row;
    } else {
        at_column_ = 0;
        at_row_ = 0;
    }
}

void TerminalConsole::go_to(uint8_t column, uint8_t row) {
    resume_if_needed();
    screen_.go_to(column, row);
    move_to_cursor();
    flush();
}

void TerminalConsole::clear_eol() {
    resume_if_needed();
    move_to_cursor();
    // Erase characters (ECH), not erase line: on a wider terminal the columns right of the
    // window are not the PC's. ECH leaves the cursor where it is.
    out_ += "\033[" + std::to_string(last_column + 1 - screen_.cursor_column()) + "X";
    screen_.clear_eol();
    flush();
}

void TerminalConsole::clear() {
    resume_if_needed();
    for (uint8_t row = 1; row <= last_row; ++row) {
        move_to(1, row);
        out_ += "\033[80X";
    }
    screen_.clear();
    move_to_cursor();
    flush();
}

void TerminalConsole::write(const BoundedText& text, uint16_t width) {
    resume_if_needed();
    for (uint16_t pad = text.length; pad < width; ++pad) put(' ');
    for (uint8_t i = 0; i < text.length; ++i) put(text.chars[i]);
    move_to_cursor();
    flush();
}

void TerminalConsole::newline() {
    resume_if_needed();
    if (screen_.cursor_row() == last_row) {
        move_to_cursor();
        out_ += "\r\n";
        at_column_ = 1;
    }
    screen_.newline();
    move_to_cursor();
    flush();
}

void TerminalConsole::draw_row(uint8_t row) {
    move_to(1, row);
    for (uint8_t column = 1; column <= last_column; ++column) {
        out_ += cp437_to_utf8(screen_.cell(column, row));
    }
    at_column_ = 0;
    at_row_ = 0;
}

void TerminalConsole::render(const TextScreen& screen) {
    bool again = terminal_take_resumed();
    if (terminal_take_resized()) {
        fit_to_terminal();
        again = true;
    }
    if (again) {
        rendered_ = false;
        clear_beside();
    }
    uint32_t changed = 0;
    for (uint8_t row = 1; row <= last_row; ++row) {
        if (!rendered_ || screen.row_bytes(row) != screen_.row_bytes(row)) {
            changed |= 1u << (row - 1);
        }
    }
    screen_ = screen;
    rendered_ = true;
    for (uint8_t row = 1; row <= last_row; ++row) {
        if (changed & (1u << (row - 1))) draw_row(row);
    }
    move_to_cursor();
    flush();
}

void TerminalConsole::redraw() {
    for (uint8_t row = 1; row <= last_row; ++row) draw_row(row);
    move_to_cursor();
    flush();
}

void TerminalConsole::resume_if_needed() {
    // After a stop the shell has written into the terminal; after a resize the terminal has
    // moved or cut the rows. Either way the cursor is anywhere.
    bool again = terminal_take_resumed();
    if (terminal_take_resized()) {
        fit_to_terminal();
        again = true;
    }
    if (!again) return;
    at_column_ = 0;
    at_row_ = 0;
    clear_beside();
    redraw();
}

void TerminalConsole::fit_to_terminal() {
    const TerminalSize size = terminal_size();
    if (size.rows == 0) return;  // the terminal cannot tell: go on as before
    out_.clear();
    at_column_ = 0;
    at_row_ = 0;
    if (size.columns < last_column || size.rows < last_row) {
        too_small_ = true;
        terminal_set_window(0);
        const std::string line = "Das Terminal ist " + std::to_string(size.columns) + "x" +
                                 std::to_string(size.rows) +
                                 " Zeichen groß, nötig sind mindestens 80x25.";
        // As much of the line as the terminal's width holds, cut between characters.
        std::string_view rest = line;
        for (uint16_t characters = 0; characters < size.columns && !rest.empty(); ++characters) {
            rest.remove_prefix(utf8_front(rest).length);
        }
        terminal_write("\033[H\033[2J" + line.substr(0, line.size() - rest.size()));
        return;
    }
    const bool was_too_small = too_small_;
    too_small_ = false;
    top_ = std::min<uint16_t>(top_, static_cast<uint16_t>(size.rows - last_row + 1));
    terminal_set_window(top_);
    // What the short terminal showed is of no use any more.
    if (was_too_small) terminal_write("\033[H\033[2J");
}
