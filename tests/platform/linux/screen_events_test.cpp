// The console's finished rows as log lines, for a run without a terminal.
#include "platform/linux/screen_events.hpp"

#include <gtest/gtest.h>

namespace {

// The screen and its watch, driven as zeitfang drives the console: each new line tells the row
// it left.
struct Watched {
    TextScreen screen;
    ScreenWatch watch;
    std::vector<std::string> lines;

    void go_to(uint8_t column, uint8_t row) { screen.go_to(column, row); }
    void write(const char* text) { screen.write(BoundedText(text), 0); }
    void newline() {
        const uint8_t row = screen.cursor_row();
        screen.newline();
        if (auto line = watch.row_finished(screen, row)) lines.push_back(*line);
    }
};

TEST(ScreenWatch, EachFinishedRowOnceAndNoTimeLine) {
    Watched w;
    w.newline();  // an empty row is no line
    w.write("Zeitfang  Version 1.11");
    w.newline();
    w.write("Lesen von LPT1 (Port 379h) mit Filter");
    w.newline();
    w.go_to(1, 2);
    w.newline();  // the same row again, as it stands: told once
    w.go_to(1, 5);
    w.write("01:30:00 Uhr MEZ");  // the receiver tells its minutes itself
    w.newline();
    w.write("Sonntag, den 29. M\x84rz 2026");  // a row finished in code page 437
    w.newline();
    const std::vector<std::string> want = {"Zeitfang  Version 1.11",
                                           "Lesen von LPT1 (Port 379h) mit Filter",
                                           "Sonntag, den 29. März 2026"};
    EXPECT_EQ(w.lines, want);
}

}  // namespace
