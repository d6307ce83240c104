// /FILTER's quality rows: what they say for a given state of the receiver, within 79 columns,
// with nothing that changes in columns 7-8 and no row that reads like a time line.
#include "timesignal/filter/quality_rows.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "textkit/cp437.hpp"

namespace {

// Turns the CP437 bytes of a row into UTF-8 so that it compares with the literals here. The result
// may have several bytes per column, so its length is no measure of the row's width.
std::string utf8(const BoundedText& t) {
    std::string s;
    // Where char is signed, bytes from 80h up are negative; the cast brings them back to 128-255
    // before the lookup.
    for (const char c : t.view()) s += cp437_to_utf8(static_cast<uint8_t>(c));
    return s;
}

// Draws the register as text, the first character being the leftmost cell. A character without a
// class of its own, such as '.', gives unread; a short string leaves the remaining cells at their
// default, and characters past the 60th are ignored.
ReceptionQuality with_seconds(const std::string& cells) {
    ReceptionQuality q;
    for (size_t i = 0; i < cells.size() && i < 60; ++i) {
        const char c = cells[i];
        q.last_seconds[i] = c == '#'   ? SecondClass::sure
                            : c == '?' ? SecondClass::doubt
                            : c == '_' ? SecondClass::missing
                            : c == '^' ? SecondClass::spike
                                       : SecondClass::unread;
    }
    return q;
}

TEST(QualityRows, SayWhatTheReceiverKnows) {
    // 20 unread cells, 36 sure ones and four mixed make 60; the last '#' brings the sure count to
    // 36 + 1 = 37.
    ReceptionQuality q = with_seconds(std::string(20, '.') + std::string(36, '#') + "?_^#");
    q.phase_spread_ms = 3.44F;
    q.mean_zero_ms = 102.4F;
    q.mean_one_ms = 197.6F;
    q.spikes_a_minute = 2;
    q.lock = LockState::time;
    // Exactly halfway between 13,7 and 13,8, so it goes to the even last digit, 8.
    q.margin = 13.75F;
    const auto rows = quality_rows(q, false);
    EXPECT_EQ(utf8(rows[0]),
              "Sekunden: ····················████████████████████████████████████▒░▀█ 37/60");
    EXPECT_EQ(utf8(rows[1]), "          █ sicher  ▒ unsicher  ░ fehlt  ▀ Störimpuls  · ungelesen");
    EXPECT_EQ(utf8(rows[2]),
              "Streuung: ± 3,4 ms   Impulse: 0 = 102 ms, 1 = 198 ms   Störimpulse:   2/min");
    EXPECT_EQ(utf8(rows[3]),
              "Zustand:  Zeit bekannt   Vorsprung:  13,8 (nötig 3,0)   Leitung: normal");

    // Nothing known yet, and the line upside down.
    const auto start = quality_rows(ReceptionQuality{}, true);
    // The dot takes two bytes in UTF-8, so the string constructor that repeats a single char
    // cannot build this.
    std::string unread;
    for (int i = 0; i < 60; ++i) unread += "·";
    EXPECT_EQ(utf8(start[0]), "Sekunden: " + unread + "  0/60");
    EXPECT_EQ(utf8(start[2]),
              "Streuung: ±  -- ms   Impulse: 0 =  -- ms, 1 =  -- ms   Störimpulse:   0/min");
    EXPECT_EQ(utf8(start[3]),
              "Zustand:  sucht Takt     Vorsprung:    -- (nötig 3,0)   Leitung: invertiert");
}

// Figures a hair either side of halfway, and halfway exactly: each rounded as its exact value
// is, halfway to the even figure.
TEST(QualityRows, RoundFiguresAsTheirExactValue) {
    struct Case {
        float spread, zero, one;
        const char* row;
    };
    // 0.35F is stored slightly below 0.35 and gives 0,3, while 0.05F is stored slightly above 0.05
    // and gives 0,1. 9999.5 would round to the even 10000, but the field holds four digits and
    // stays at 9999.
    const std::vector<Case> cases = {
        {0.25F, 2.5F, 3.5F, "Streuung: ± 0,2 ms   Impulse: 0 =   2 ms, 1 =   4 ms"},
        {0.35F, 102.5F, 197.5F, "Streuung: ± 0,3 ms   Impulse: 0 = 102 ms, 1 = 198 ms"},
        {0.05F, 99.49999F, 99.50001F, "Streuung: ± 0,1 ms   Impulse: 0 =  99 ms, 1 = 100 ms"},
        {9.95F, 0.4F, 9999.5F, "Streuung: ± 9,9 ms   Impulse: 0 =   0 ms, 1 =9999 ms"},
        {99.95F, 1e-30F, 0.5F, "Streuung: ±99,9 ms   Impulse: 0 =   0 ms, 1 =   0 ms"},
    };
    for (const Case& c : cases) {
        ReceptionQuality q;
        q.lock = LockState::phase;
        q.phase_spread_ms = c.spread;
        q.mean_zero_ms = c.zero;
        q.mean_one_ms = c.one;
        const std::string row = utf8(quality_rows(q, false)[2]);
        // Cuts the row before the spike count, which these cases do not set.
        EXPECT_EQ(row.substr(0, row.find("   St")), c.row) << c.spread << ' ' << c.zero;
    }
}

// Renders an empty state, absurd figures in each lock state and NaN, both ways up, and measures
// each row against the same row of an empty state.
TEST(QualityRows, KeepTheirColumnsWhateverTheFigures) {
    std::vector<ReceptionQuality> states;
    states.push_back(ReceptionQuality{});
    for (const LockState lock :
         {LockState::searching, LockState::phase, LockState::minute, LockState::time}) {
        ReceptionQuality q = with_seconds(std::string(60, '#'));
        q.lock = lock;
        q.phase_spread_ms = 12345;  // figures far beyond anything real stay in their fields
        q.mean_zero_ms = 99999;
        q.mean_one_ms = 0.4F;
        q.spikes_a_minute = 6000;
        q.margin = 1e9F;
        states.push_back(q);
    }
    ReceptionQuality nan;
    // NaN makes every ordered comparison false, so a limit written as a plain comparison can let
    // it through to the formatting.
    nan.phase_spread_ms = nan.margin = std::numeric_limits<float>::quiet_NaN();
    nan.lock = LockState::time;
    states.push_back(nan);
    // Taken with the line the right way up. "invertiert" is four letters longer than "normal", so
    // the last row alone may grow, by 4.
    const auto reference = quality_rows(ReceptionQuality{}, false);
    for (const ReceptionQuality& q : states) {
        for (const bool inverted : {false, true}) {
            const auto rows = quality_rows(q, inverted);
            for (size_t r = 0; r < rows.size(); ++r) {
                SCOPED_TRACE(utf8(rows[r]));
                // Measured on the CP437 bytes, where one byte is one column.
                const std::string_view text = rows[r].view();
                EXPECT_LE(text.size(), 79u);
                // Columns 7-8 are offsets 6 and 7. The size check matters because substr throws
                // when it starts past the end of a row.
                EXPECT_EQ(text.size() >= 8 ? text.substr(6, 2) : "",
                          reference[r].view().substr(6, 2));
                // A time line such as 12:34:56 has its colons at offsets 2 and 5.
                const bool time_like = text.size() >= 6 && text[2] == ':' && text[5] == ':';
                EXPECT_FALSE(time_like);
                // Every field where it always is: the same length as the row with no figures.
                EXPECT_EQ(text.size(), reference[r].view().size() + (r == 3 && inverted ? 4 : 0));
            }
        }
    }
}

}  // namespace
