#include "platform/linux/screen_events.hpp"

#include "textkit/cp437.hpp"

namespace {

constexpr char waiting_text[] = "Warte auf Synchronisation...";

// The row's text without the blanks at its end (a cell never written counts as blank).
std::string row_text(const TextScreen& screen, uint8_t row) {
    std::string text = screen.row_bytes(row);
    for (char& c : text) {
        if (c == '\0') c = ' ';
    }
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The time line as the receiver writes it: hour and minute, the count, the zone from column 14.
// It is told with its date line, by the receiver, not as a row of the banner.
bool is_time_line(const std::string& line) {
    return line.size() > 13 && line[2] == ':' && line[5] == ':' && line[13] != ' ';
}

}  // namespace

void ScreenWatch::look(const TextScreen& screen, ConsoleOp op, uint8_t row,
                       std::vector<ScreenEvent>& events) {
    if (row < 1 || row > TextScreen::rows) return;
    const std::string line = row_text(screen, row);
    switch (op) {
        case ConsoleOp::write:
            if (waiting_row_ == 0 && line.find(waiting_text) != std::string::npos) {
                waiting_row_ = row;
                events.push_back({ScreenEvent::waiting, waiting_text});
            }
            break;
        case ConsoleOp::clear_eol:
            if (waiting_row_ == row && line.find(waiting_text) == std::string::npos) {
                // Cleared once, for good: a second wait would be a second program run.
                waiting_row_ = TextScreen::rows + 1;
                events.push_back({ScreenEvent::mark_found, "Minutenmarke gefunden."});
            }
            break;
        case ConsoleOp::newline:
            // Each finished row once; the time line is told with its date line.
            if (!line.empty() && !is_time_line(line) && line != logged_[row]) {
                logged_[row] = line;
                events.push_back({ScreenEvent::text_line, cp437_text_to_utf8(line)});
            }
            break;
        case ConsoleOp::other:
            break;
    }
}
