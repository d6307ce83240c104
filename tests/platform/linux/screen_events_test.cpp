// The console's finished rows and the wait for the mark as events, for the log of a run
// without a terminal.
#include "platform/linux/screen_events.hpp"

#include <gtest/gtest.h>

namespace {

// The screen and its watch, driven as zeitfang drives the console.
struct Watched {
    TextScreen screen;
    ScreenWatch watch;
    std::vector<ScreenEvent> events;

    void go_to(uint8_t column, uint8_t row) { screen.go_to(column, row); }
    void write(const char* text) {
        screen.write(BoundedText(text), 0);
        watch.look(screen, ConsoleOp::write, screen.cursor_row(), events);
    }
    void clear_eol() {
        screen.clear_eol();
        watch.look(screen, ConsoleOp::clear_eol, screen.cursor_row(), events);
    }
    void newline() {
        const uint8_t row = screen.cursor_row();
        screen.newline();
        watch.look(screen, ConsoleOp::newline, row, events);
    }
    // show_minute_text's order: time, count left standing, zone, then the date line.
    void minute(const char* hh, const char* mm, const char* zone, const char* date) {
        go_to(1, 5);
        write(hh);
        write(":");
        write(mm);
        write(":");
        go_to(14, 5);
        write(zone);
        clear_eol();
        newline();
        write(date);
        clear_eol();
    }
    void count(const char* ss) {
        go_to(7, 5);
        write(ss);
        write(" Uhr");
    }
};

TEST(ScreenWatch, TellsTheBannerAndTheMarkOnceAndNoMinute) {
    Watched w;
    w.newline();
    w.write("Zeitfang  Version 1.11");
    w.newline();
    w.write("Beenden des Programmes mit ESC.");
    w.newline();
    w.newline();
    w.newline();
    w.newline();
    w.go_to(1, 5);
    w.write("Warte auf Synchronisation... ");
    w.count("17");  // a count written while waiting tells nothing
    w.go_to(1, 5);
    w.clear_eol();
    w.count("00");
    w.minute("01", "30", "MEZ", "Dienstag, den 10. Januar 2012");
    w.count("01");
    w.count("02");
    w.minute("03", "00", "MESZ", "Sonntag, den 29. M\x84rz 2026");
    w.newline();  // a time line finished is no row of the banner: the receiver tells its minutes

    const std::vector<std::pair<ScreenEvent::Kind, std::string>> want = {
        {ScreenEvent::text_line, "Zeitfang  Version 1.11"},
        {ScreenEvent::text_line, "Beenden des Programmes mit ESC."},
        {ScreenEvent::waiting, "Warte auf Synchronisation..."},
        {ScreenEvent::mark_found, "Minutenmarke gefunden."},
        {ScreenEvent::text_line, "Sonntag, den 29. März 2026"},
    };
    ASSERT_EQ(w.events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(w.events[i].kind, want[i].first) << i;
        EXPECT_EQ(w.events[i].text, want[i].second) << i;
    }
}

}  // namespace
