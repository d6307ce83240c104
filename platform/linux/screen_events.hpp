#pragma once
// The console's rows as log lines, for a run without a terminal: each row the program finishes
// with a new line (the banner, the command line's words), once. What the receiver does it tells
// itself (minute_shown, minute_mark_wait): nothing here reads the screen for that.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pc/text_screen.hpp"

class ScreenWatch {
  public:
    // The program has just left `row` by a new line: its text (UTF-8) when it is a row to log,
    // not one logged before as it stands, and not the receiver's time line.
    std::optional<std::string> row_finished(const TextScreen& screen, uint8_t row);

  private:
    std::vector<std::string> logged_ = std::vector<std::string>(TextScreen::rows + 1);
};
