#pragma once
// The console's own lines as events, for the log of a run without a terminal and for the state
// the service manager hears: the rows the program finishes (the banner), and its wait for the
// minute mark. The minutes shown are not read here: the receiver tells them (minute_shown).
#include <cstdint>
#include <string>
#include <vector>

#include "pc/text_screen.hpp"

struct ScreenEvent {
    enum Kind {
        text_line,   // a row the program finished with a new line (the banner)
        waiting,     // "Warte auf Synchronisation..." appeared
        mark_found,  // that message was cleared: the minute mark was found
    };
    Kind kind = text_line;
    std::string text;  // UTF-8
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
