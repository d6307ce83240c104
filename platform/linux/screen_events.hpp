#pragma once
// What the receiver's screen tells, as events: for the log lines of a run without a terminal,
// and for the status file and the service manager in either mode. The screen is watched from
// outside, as a person reads it; the program writes its screen as it always has.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/text_screen.hpp"

struct ScreenEvent {
    enum Kind {
        text_line,     // a row the program finished with a new line (the banner)
        waiting,       // "Warte auf Synchronisation..." appeared
        mark_found,    // that message was cleared: the minute mark was found
        minute_shown,  // the time line and the date line below it are complete
    };
    Kind kind = text_line;
    std::string text;  // UTF-8; a minute as "01:30 Uhr MEZ, Dienstag, den 10. Januar 2012"
    // minute_shown: the minute as UTC minutes since 1970, when the two lines name a real minute
    // (a damaged frame can show hex digits or "???").
    std::optional<int64_t> utc_minute;
};

// The console operation just made, and the row it acted on (for a new line, the row it left).
enum class ConsoleOp { write, clear_eol, newline, other };

class ScreenWatch {
  public:
    void look(const TextScreen& screen, ConsoleOp op, uint8_t row,
              std::vector<ScreenEvent>& events);

  private:
    uint8_t waiting_row_ = 0;
    std::vector<std::string> logged_ = std::vector<std::string>(TextScreen::rows + 1);
};

// The minute that a time line ("HH:MM:SS Uhr MEZ") and its date line ("Dienstag, den 10. Januar
// 2012") name, as UTC minutes since 1970; empty when they name none. Both in code page 437.
std::optional<int64_t> shown_utc_minute(const std::string& time_line, const std::string& date_line);
