// The receiver's screen read as events, as a log reader and the status file need them.
#include "platform/linux/screen_events.hpp"

#include <gtest/gtest.h>

namespace {

// The screen and its watch, driven as zeitfang drives the console.
struct Watched {
    TextScreen screen;
    ScreenWatch watch;
    std::vector<ScreenEvent> events;

    // Moving the cursor changes no text, so the watch is not called.
    void go_to(uint8_t column, uint8_t row) { screen.go_to(column, row); }
    // The screen changes first and the watch then looks at the result, adding what it finds to
    // events. The other operations keep this order too.
    void write(const char* text) {
        screen.write(BoundedText(text), 0);
        watch.look(screen, ConsoleOp::write, screen.cursor_row(), events);
    }
    void clear_eol() {
        screen.clear_eol();
        watch.look(screen, ConsoleOp::clear_eol, screen.cursor_row(), events);
    }
    void newline() {
        // Taken before the screen moves on: the watch is to be told the row that was just
        // finished, not the one the cursor lands on.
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
        // Skips columns 7 to 13: the two digits of the count, then " Uhr" up to column 12 and a
        // blank.
        go_to(14, 5);
        write(zone);
        // Without this, MEZ written over MESZ would leave the last letter standing and read MEZZ.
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

TEST(ScreenWatch, TellsTheBannerTheMarkAndEachMinuteOnce) {
    Watched w;
    // A newline on an empty row, here and after the second banner line, adds no event.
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
    // A damaged frame is shown as it was read, and names no minute.
    w.minute("2A", "3F", "MEZ", "???, den 45. ??? 20A5");

    // "Minutenmarke gefunden." is not written by the test: the watch supplies it once the waiting
    // text has gone. The waiting line loses its trailing blank, a minute joins the time row and
    // the date row without the seconds, and the code page's \x84 comes out as UTF-8. The counts 01
    // and 02 add nothing.
    const std::vector<std::pair<ScreenEvent::Kind, std::string>> want = {
        {ScreenEvent::text_line, "Zeitfang  Version 1.11"},
        {ScreenEvent::text_line, "Beenden des Programmes mit ESC."},
        {ScreenEvent::waiting, "Warte auf Synchronisation..."},
        {ScreenEvent::mark_found, "Minutenmarke gefunden."},
        {ScreenEvent::minute_shown, "01:30 Uhr MEZ, Dienstag, den 10. Januar 2012"},
        {ScreenEvent::minute_shown, "03:00 Uhr MESZ, Sonntag, den 29. März 2026"},
        {ScreenEvent::minute_shown, "2A:3F Uhr MEZ, ???, den 45. ??? 20A5"},
    };
    // Checked first because the loop and the fixed indices after it rely on the size.
    ASSERT_EQ(w.events.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(w.events[i].kind, want[i].first) << i;
        EXPECT_EQ(w.events[i].text, want[i].second) << i;
    }
    // MEZ is one hour ahead of UTC, so 01:30 is 00:30 UTC, minute 22,102,590 since 1970. MESZ is
    // two hours ahead, which takes 03:00 to 01:00 UTC.
    EXPECT_EQ(w.events[4].utc_minute, 1326155400 / 60);  // 2012-01-10 00:30 UTC
    EXPECT_EQ(w.events[5].utc_minute, 1774746000 / 60);  // 2026-03-29 01:00 UTC
    EXPECT_FALSE(w.events[6].utc_minute);
}

TEST(ShownUtcMinute, OnlyARealMinuteInARealZone) {
    // utc_s is in seconds since 1970, and nullopt marks a text that must give no minute: an
    // impossible date or hour, a zone other than MEZ and MESZ, a two-digit year, or no date.
    const struct {
        const char* time;
        const char* date;
        std::optional<int64_t> utc_s;
    } cases[] = {
        {"00:00:05 Uhr MEZ", "Freitag, den 01. Januar 2027", 1798758000},  // 1 Jan 00:00 = 23:00
        {"23:59:00 Uhr MESZ", "Montag, den 31. August 2026", 1788213540},
        {"01:30:00 Uhr MEZ", "Montag, den 29. Februar 2027", std::nullopt},  // no 29 Feb
        {"24:00:00 Uhr MEZ", "Dienstag, den 10. Januar 2012", std::nullopt},
        {"01:30:00 Uhr UTC", "Dienstag, den 10. Januar 2012", std::nullopt},
        {"01:30:00 Uhr MEZ", "Dienstag, den 10. Januar 12", std::nullopt},
        {"01:30:00 Uhr MEZ", "", std::nullopt},
    };
    for (const auto& c : cases) {
        // The result counts whole minutes, hence the factor 60 below. The 5 s of 00:00:05 are
        // dropped: 29,979,300 minutes are the 1,798,758,000 s expected.
        const auto minute = shown_utc_minute(c.time, c.date);
        EXPECT_EQ(minute ? std::optional<int64_t>(*minute * 60) : std::nullopt, c.utc_s)
            << c.time << " " << c.date;
    }
}

}  // namespace
