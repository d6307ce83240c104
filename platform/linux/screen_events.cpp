/*
 * Turns console operations into events by reading the screen's rows back after each one. look()
 * picks the rows by operation: a write can start the wait, a clear to the end of the line can end
 * it or complete a minute, and a new line hands over a finished row. Comparisons run on the code
 * page 437 bytes, and row text becomes UTF-8 only as it enters an event. shown_utc_minute() reads
 * the time and date lines strictly and gives nothing when either does not fit.
 */
#include "platform/linux/screen_events.hpp"

#include <array>

#include "calendar/civil_date.hpp"
#include "textkit/cp437.hpp"

namespace {

constexpr char waiting_text[] = "Warte auf Synchronisation...";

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

std::string to_utf8(const std::string& cp437) {
    std::string out;
    for (const char c : cp437) out += cp437_to_utf8(static_cast<uint8_t>(c));
    return out;
}

// The time line as show_minute writes it: hour and minute, the count, the zone from column 14.
bool is_time_line(const std::string& line) {
    // In "01:30:00 Uhr MEZ" the colons are at 2 and 5 and the zone starts at 13; the size is
    // tested first so that these indexes exist.
    return line.size() > 13 && line[2] == ':' && line[5] == ':' && line[13] != ' ';
}

bool two_digits(const std::string& text, size_t at, int& value) {
    if (at + 2 > text.size()) return false;
    const char a = text[at];
    const char b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return false;
    value = (a - '0') * 10 + (b - '0');
    return true;
}

// Code page 437, as the date line has them (the umlaut of März is 84h).
const std::array<const char*, 12> month_names = {"Januar",    "Februar", "M\x84rz",  "April",
                                                 "Mai",       "Juni",    "Juli",     "August",
                                                 "September", "Oktober", "November", "Dezember"};

}  // namespace

// "01:30:00 Uhr MEZ" with "Dienstag, den 10. Januar 2012" is day 15349: 15349 * 1440 + 90 =
// 22102650 local minutes, less 60 for MEZ gives 22102590.
std::optional<int64_t> shown_utc_minute(const std::string& time_line,
                                        const std::string& date_line) {
    int hour = 0;
    int minute = 0;
    if (!is_time_line(time_line) || !two_digits(time_line, 0, hour) ||
        !two_digits(time_line, 3, minute) || hour > 23 || minute > 59) {
        return std::nullopt;
    }
    const std::string zone = time_line.substr(13);
    if (zone != "MEZ" && zone != "MESZ") return std::nullopt;
    // "<weekday>, den DD. <month> YYYY"
    const size_t den = date_line.find(", den ");
    int day = 0;
    if (den == std::string::npos || !two_digits(date_line, den + 6, day)) return std::nullopt;
    const size_t month_at = den + 10;
    // The order matters, as compare() throws when it starts beyond the end: the two digits prove
    // that den + 8 is within the line, and the ". " proves it for month_at.
    if (date_line.compare(den + 8, 2, ". ") != 0) return std::nullopt;
    int month = 0;
    for (size_t m = 0; m < month_names.size(); ++m) {
        const std::string name = std::string(month_names[m]) + " ";
        if (date_line.compare(month_at, name.size(), name) == 0) {
            month = static_cast<int>(m) + 1;
            int century = 0;
            int year = 0;
            const size_t year_at = month_at + name.size();
            // The year's four digits must end the line, which works because row_text has taken off
            // the blanks.
            if (date_line.size() != year_at + 4 || !two_digits(date_line, year_at, century) ||
                !two_digits(date_line, year_at + 2, year)) {
                return std::nullopt;
            }
            year += century * 100;
            if (day < 1 || day > days_in_month(year, month)) return std::nullopt;
            const int64_t local =
                days_from_civil(year, month, day) * 1440 + static_cast<int64_t>(hour) * 60 + minute;
            return local - (zone == "MESZ" ? 120 : 60);
        }
    }
    return std::nullopt;
}

void ScreenWatch::look(const TextScreen& screen, ConsoleOp op, uint8_t row,
                       std::vector<ScreenEvent>& events) {
    // Rows count from 1, which leaves 0 in waiting_row_ for "not seen yet" and rows + 1 for
    // "over": no row matches that, and the write case cannot start again.
    if (row < 1 || row > TextScreen::rows) return;
    const std::string line = row_text(screen, row);
    switch (op) {
        case ConsoleOp::write:
            if (waiting_row_ == 0 && line.find(waiting_text) != std::string::npos) {
                waiting_row_ = row;
                events.push_back({ScreenEvent::waiting, waiting_text, std::nullopt});
            }
            break;
        case ConsoleOp::clear_eol:
            if (waiting_row_ == row && line.find(waiting_text) == std::string::npos) {
                // Cleared once, for good: a second wait would be a second program run.
                waiting_row_ = TextScreen::rows + 1;
                events.push_back({ScreenEvent::mark_found, "Minutenmarke gefunden.", std::nullopt});
            } else if (row > 1) {
                // The date line is complete when the rest of its row is cleared, so the time line
                // is looked for one row above.
                const std::string time_line = row_text(screen, static_cast<uint8_t>(row - 1));
                if (is_time_line(time_line)) {
                    events.push_back({ScreenEvent::minute_shown,
                                      to_utf8(time_line.substr(0, 5) + " Uhr " +
                                              time_line.substr(13) + ", " + line),
                                      shown_utc_minute(time_line, line)});
                }
            }
            break;
        case ConsoleOp::newline:
            // Each finished row once; the time line is told with its date line.
            if (!line.empty() && !is_time_line(line) && line != logged_[row]) {
                // Kept per row, so the same text finished again in the same row is not told twice
                // in succession, while a changed text is.
                logged_[row] = line;
                events.push_back({ScreenEvent::text_line, to_utf8(line), std::nullopt});
            }
            break;
        case ConsoleOp::other:
            break;
    }
}
