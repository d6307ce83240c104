/*
 * Turns the terminal's height and an optional cursor position into window coordinates, and
 * extracts that cursor position from raw input bytes. What take_cursor_report returns can go
 * straight into place_window, where an empty optional selects the bottom row. Neither function
 * keeps state between calls.
 */
#include "terminal/terminal_window.hpp"

#include <algorithm>

TerminalWindow place_window(uint16_t terminal_rows, std::optional<TerminalCursor> cursor) {
    constexpr uint16_t screen_rows = 25;
    constexpr uint16_t screen_columns = 80;
    terminal_rows = std::max(terminal_rows, screen_rows);  // smaller terminals are refused earlier
    // With 50 rows the lowest top is 26, so a cursor on row 40 gives top 26 and cursor row 15.
    const uint16_t lowest_top = static_cast<uint16_t>(terminal_rows - screen_rows + 1);
    const TerminalCursor at = cursor.value_or(TerminalCursor{1, terminal_rows});
    const uint16_t row = std::clamp<uint16_t>(at.row, 1, terminal_rows);
    TerminalWindow w;
    w.top = std::min(row, lowest_top);
    w.cursor_row = static_cast<uint8_t>(row - w.top + 1);
    w.cursor_column = static_cast<uint8_t>(std::clamp<uint16_t>(at.column, 1, screen_columns));
    return w;
}

std::optional<TerminalCursor> take_cursor_report(std::vector<uint8_t>& bytes) {
    for (size_t start = 0; start + 1 < bytes.size(); ++start) {
        if (bytes[start] != 0x1B || bytes[start + 1] != '[') continue;
        uint32_t numbers[2] = {0, 0};
        int index = 0;
        bool digits = false;
        size_t i = start + 2;
        for (; i < bytes.size(); ++i) {
            const uint8_t b = bytes[i];
            if (b >= '0' && b <= '9') {
                // Growth stops below 1000000, so the sum cannot overflow, yet an oversized number
                // still clips to 65535.
                if (numbers[index] < 100000) numbers[index] = numbers[index] * 10 + (b - '0');
                digits = true;
            } else if (b == ';' && index == 0 && digits) {
                index = 1;
                digits = false;
            } else {
                break;
            }
        }
        // A report cut off by the end of bytes fails here and stays in the buffer for a later
        // call.
        if (i < bytes.size() && bytes[i] == 'R' && index == 1 && digits) {
            bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(i + 1));
            const auto clip = [](uint32_t v) {
                return static_cast<uint16_t>(std::min<uint32_t>(v, 65535));
            };
            // The report names the row first, the struct the column.
            return TerminalCursor{clip(numbers[1]), clip(numbers[0])};
        }
    }
    return std::nullopt;
}
