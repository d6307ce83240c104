#include "platform/linux/screen_events.hpp"

#include "textkit/cp437.hpp"

namespace {

// The row's text without the blanks at its end (a cell never written counts as blank).
std::string row_text(const TextScreen& screen, uint8_t row) {
    std::string text = screen.row_bytes(row);
    for (char& c : text) {
        if (c == '\0') c = ' ';
    }
    // In a row of blanks nothing is found, npos + 1 is 0, and the whole text goes.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The time line as the receiver writes it: hour and minute, the count, the zone from column 14.
// The receiver tells its minute with the date line; the row is no line of the log.
bool is_time_line(const std::string& line) {
    // In "01:30:00 Uhr MEZ" the colons are at 2 and 5 and the zone starts at 13; the size is
    // tested first so that these indexes exist.
    return line.size() > 13 && line[2] == ':' && line[5] == ':' && line[13] != ' ';
}

}  // namespace

std::optional<std::string> ScreenWatch::row_finished(const TextScreen& screen, uint8_t row) {
    if (row < 1 || row > TextScreen::rows) return std::nullopt;
    const std::string line = row_text(screen, row);
    if (line.empty() || is_time_line(line) || line == logged_[row]) return std::nullopt;
    logged_[row] = line;
    return cp437_text_to_utf8(line);
}
