// The port viewer on the simulated PC with the standard devices on its bus: the whole screen as
// each key arrives, every port read, and what each key does.
#include "portview/portblick.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "harness.hpp"
#include "platform/platform.hpp"
#include "platform/sim/pc_devices.hpp"
#include "signal/edge_line.hpp"

namespace {

const std::string header_row = "      00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F";
const std::string help_1 = "Tasten 0..6 zur Auswahl der Registerseiten.";
const std::string help_2 = "Ende mit ESC     Auslesen mit jeder anderen Taste.";

// A card of the tests' own in the empty page 500h-5FFh. Each register gives its offset plus the
// number of the pass, so a value in the wrong cell or left from an earlier pass shows; and at
// every read it checks that the port read before has already reached the screen.
class TestCard : public PortDevice {
  public:
    explicit TestCard(const SimPc& pc) : pc_(pc) {}
    uint8_t read(uint16_t port, VirtualTime /*now*/) override {
        const int offset = port - 0x500;
        if (offset > 0 && last_offset_ == offset - 1) {
            const auto row = static_cast<uint8_t>(4 + last_offset_ / 16);
            const auto column = static_cast<uint8_t>(7 + 3 * (last_offset_ % 16));
            char shown[3] = {static_cast<char>(pc_.screen.cell(column, row)),
                             static_cast<char>(pc_.screen.cell(column + 1, row)), 0};
            char given[3];
            std::snprintf(given, sizeof given, "%02X", last_value_);
            if (std::string(shown) != given) ++not_yet_shown;
        }
        last_offset_ = offset;
        last_value_ = value(offset, reads_++ / 256);
        return last_value_;
    }
    void write(uint16_t, uint8_t, VirtualTime) override {}
    static uint8_t value(int offset, int pass) { return static_cast<uint8_t>(offset + pass); }

    int not_yet_shown = 0;

  private:
    const SimPc& pc_;
    int reads_ = 0;
    int last_offset_ = -1;
    uint8_t last_value_ = 0;
};

// Counter 0 as the standard set has it, noting when it is read.
class NotedTimer : public TimerChip {
  public:
    uint8_t read(uint16_t port, VirtualTime now) override {
        if (port == counter0_port) read_at.push_back(now);
        return TimerChip::read(port, now);
    }
    std::vector<VirtualTime> read_at;
};

using Screen = std::vector<std::string>;  // rows 1 to 25 at [1] to [25], trailing blanks removed

struct ViewerRun {
    RunResult result;
    std::vector<Screen> at_keys;    // the screen as each scripted key arrives
    std::vector<PortAccess> reads;  // the port log
    uint8_t cursor_column = 0, cursor_row = 0;
    std::shared_ptr<TestCard> card;
    std::shared_ptr<NotedTimer> timer;
    ViewerState viewer;  // as the run left it
};

// The receiver module sits on 378h and gives one pulse from 1.5 s to 2.5 s; 278h has none.
// The n-th scripted key (codes: one, or 0 and a scan code) arrives at n seconds.
ViewerRun run_viewer(const std::vector<std::vector<uint8_t>>& keys,
                     const std::function<void(SimPc&)>& at_first_key = {}) {
    SimPc pc;
    ViewerRun run;
    attach_pc_devices(
        pc,
        std::make_shared<EdgeLine>(false, std::vector<Edge>{{1'500'000, true}, {2'500'000, false}}),
        nullptr);
    run.timer = std::make_shared<NotedTimer>();
    pc.attach(0x40, 0x40, run.timer);
    run.card = std::make_shared<TestCard>(pc);
    pc.attach(0x500, 0x5FF, run.card);
    for (size_t i = 0; i < keys.size(); ++i) {
        pc.add_key({static_cast<VirtualTime>(i + 1) * us_per_second, keys[i]});
    }
    pc.on_advance = [&](SimPc& p) {
        const size_t next = run.at_keys.size();
        if (next < keys.size() && p.now() >= static_cast<VirtualTime>(next + 1) * us_per_second) {
            Screen s(26);
            for (uint8_t row = 1; row <= 25; ++row) s[row] = p.screen_row(row);
            run.at_keys.push_back(s);
            if (next == 0 && at_first_key) at_first_key(p);
        }
    };
    run.result = run_program(
        pc, [&] { portblick_program(run.viewer); }, "");
    run.reads = run.result.port_log;
    run.cursor_column = pc.screen.cursor_column();
    run.cursor_row = pc.screen.cursor_row();
    return run;
}

std::string hex(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// What the screen must show after the pass number `count` over the page from `first`.
Screen screen_of(uint16_t first, const std::vector<uint8_t>& values, int count) {
    Screen s(26);
    s[2] = header_row;
    for (unsigned i = 0; i < 16; ++i) {
        s[4 + i] = hex(" %04X", first + 0x10 * i);
        for (unsigned j = 0; j < 16; ++j) s[4 + i] += hex(" %02X", values[16 * i + j]);
    }
    s[5] += "   Portblick V1.00";
    char line[40];
    std::snprintf(line, sizeof line, "%10d mal ausgelesen.", count);
    s[22] = line;
    s[24] = help_1;
    s[25] = help_2;
    return s;
}

// The values of pass n (from 1), with the check that it read its page once, in order.
std::vector<uint8_t> pass_values(const ViewerRun& run, size_t n, uint16_t first) {
    std::vector<uint8_t> values;
    for (size_t i = 0; i < 256; ++i) {
        const PortAccess& a = run.reads.at((n - 1) * 256 + i);
        EXPECT_FALSE(a.write);
        EXPECT_EQ(a.port, first + i) << "pass " << n;
        EXPECT_EQ(a.count, 1u);
        values.push_back(a.value);
    }
    return values;
}

// Each pass as it reached the screen: at the arrival of the key that follows it.
void expect_passes(const ViewerRun& run, const std::vector<uint16_t>& pages,
                   const std::vector<size_t>& pass_at_key, const std::string& name) {
    ASSERT_EQ(run.reads.size(), 256 * pages.size()) << name;
    ASSERT_EQ(run.at_keys.size(), pass_at_key.size()) << name;
    for (size_t k = 0; k < pass_at_key.size(); ++k) {
        const size_t n = pass_at_key[k];
        EXPECT_EQ(run.at_keys[k],
                  screen_of(pages[n - 1], pass_values(run, n, pages[n - 1]), static_cast<int>(n)))
            << name << ", key " << k + 1;
    }
}

TEST(Portblick, FirstScreenShowsPage300WithItsParallelPortAndCountOne) {
    const ViewerRun run = run_viewer({});
    const RunResult& r = run.result;
    EXPECT_EQ(r.outcome.kind, SimOutcome::no_more_keys);
    EXPECT_EQ(r.row(2), header_row);
    EXPECT_EQ(r.row(4), " 0300 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");
    EXPECT_EQ(r.row(5), " 0310 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF   Portblick V1.00");
    // Data latch 00h, status 3Fh (the module's line low, BUSY 0), control ECh.
    EXPECT_EQ(r.row(11), " 0370 FF FF FF FF FF FF FF FF 00 3F EC FF FF FF FF FF");
    EXPECT_EQ(r.row(19), " 03F0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF");
    EXPECT_EQ(r.row(22), "         1 mal ausgelesen.");
    EXPECT_EQ(r.row(24), help_1);
    EXPECT_EQ(r.row(25), help_2);
    EXPECT_EQ(r.rows, screen_of(0x300, pass_values(run, 1, 0x300), 1));
    EXPECT_EQ(run.reads.size(), 256u);
    // The cursor waits behind the count.
    EXPECT_EQ(run.cursor_column, 27);
    EXPECT_EQ(run.cursor_row, 22);
}

TEST(Portblick, KeysChoosePagesReadAgainOrEnd) {
    const struct {
        const char* name;
        std::vector<std::vector<uint8_t>> keys;
        std::vector<uint16_t> pages;      // the page of every pass
        std::vector<size_t> pass_at_key;  // the pass on the screen as each key arrives
        uint8_t last_key;
        bool esc;
    } cases[] = {
        {"0", {{'0'}}, {0x300, 0x000}, {1}, '0', false},
        {"6 then 1", {{'6'}, {'1'}}, {0x300, 0x600, 0x100}, {1, 2}, '1', false},
        {"the page shown", {{'3'}}, {0x300, 0x300}, {1}, '3', false},
        {"7 8 9 and / beside the digits",
         {{'7'}, {'8'}, {'9'}, {'/'}},
         {0x300, 0x300, 0x300, 0x300, 0x300},
         {1, 2, 3, 4},
         '/',
         false},
        {"letters, blank and Enter stay on page 5",
         {{'5'}, {'a'}, {'z'}, {'A'}, {'Z'}, {' '}, {13}},
         {0x300, 0x500, 0x500, 0x500, 0x500, 0x500, 0x500, 0x500},
         {1, 2, 3, 4, 5, 6, 7},
         13,
         false},
        {"a lower-case letter is kept upper-cased", {{'q'}}, {0x300, 0x300}, {1}, 'Q', false},
        {"F1: two codes, neither a page", {{0, 0x3B}}, {0x300, 0x300, 0x300}, {1}, 0x3B, false},
        {"a scan code of 30h is page 0", {{0, 0x30}}, {0x300, 0x300, 0x000}, {1}, 0x30, false},
        {"a scan code of 36h is page 6",
         {{'2'}, {0, 0x36}},
         {0x300, 0x200, 0x200, 0x600},
         {1, 2},
         0x36,
         false},
        {"ESC", {{key_escape}}, {0x300}, {1}, key_escape, true},
        {"0, x, ESC",
         {{'0'}, {'x'}, {key_escape}},
         {0x300, 0x000, 0x000},
         {1, 2, 3},
         key_escape,
         true},
        {"a scan code of 1Bh ends",
         {{'4'}, {0, key_escape}},
         {0x300, 0x400, 0x400},
         {1, 2},
         key_escape,
         true},
    };
    // Every case runs in this one process after the others: each starts afresh on page 300h.
    for (const auto& c : cases) {
        const ViewerRun run = run_viewer(c.keys);
        expect_passes(run, c.pages, c.pass_at_key, c.name);
        EXPECT_EQ(run.viewer.last_key, c.last_key) << c.name;
        if (c.esc) {
            EXPECT_TRUE(run.result.exited_with(0)) << c.name;
            EXPECT_EQ(run.result.rows, Screen(26)) << c.name;
            EXPECT_EQ(run.cursor_column, 1) << c.name;
            EXPECT_EQ(run.cursor_row, 1) << c.name;
        } else {
            // Keys ran out: the run ends waiting for the next, on the last pass's screen.
            EXPECT_EQ(run.result.outcome.kind, SimOutcome::no_more_keys) << c.name;
            const size_t n = c.pages.size();
            EXPECT_EQ(
                run.result.rows,
                screen_of(c.pages.back(), pass_values(run, n, c.pages.back()), static_cast<int>(n)))
                << c.name;
        }
    }
}

TEST(Portblick, HeaderIsWrittenOnlyAtTheStart) {
    // A mark in the header's first blank survives page changes and every other key.
    const ViewerRun run = run_viewer({{'0'}, {'0'}, {'x'}, {0, 0x35}, {'6'}}, [](SimPc& pc) {
        pc.screen.go_to(6, 2);
        pc.screen.put('*');
    });
    EXPECT_EQ(run.result.outcome.kind, SimOutcome::no_more_keys);
    EXPECT_EQ(run.reads.size(), 7 * 256u);
    EXPECT_EQ(run.result.row(2), "     *00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F");
}

TEST(Portblick, EachPortIsShownBeforeTheNextIsRead) {
    const ViewerRun run = run_viewer({{'5'}, {'x'}});
    std::vector<uint8_t> second(256);
    for (int i = 0; i < 256; ++i) second[static_cast<size_t>(i)] = TestCard::value(i, 1);
    EXPECT_EQ(run.result.rows, screen_of(0x500, second, 3));
    EXPECT_EQ(run.result.row(4), " 0500 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10");
    EXPECT_EQ(run.result.row(19), " 05F0 F1 F2 F3 F4 F5 F6 F7 F8 F9 FA FB FC FD FE FF 00");
    EXPECT_EQ(run.card->not_yet_shown, 0);
}

TEST(Portblick, ShowsTheDevicesAsTheyAreAtEachPass) {
    // Passes at 0, 1 and 2 s on page 3 (the module's pulse is on from 1.5 s), at 3 s on page 2,
    // at 4 and 5 s on page 0.
    const ViewerRun run = run_viewer({{'x'}, {'x'}, {'2'}, {'0'}, {'x'}});
    const std::string idle = " FF FF FF FF FF FF FF FF";
    EXPECT_EQ(run.at_keys[0][11], " 0370" + idle + " 00 3F EC FF FF FF FF FF");
    EXPECT_EQ(run.at_keys[1][11], " 0370" + idle + " 00 3F EC FF FF FF FF FF");
    EXPECT_EQ(run.at_keys[2][11], " 0370" + idle + " 00 7F EC FF FF FF FF FF");
    EXPECT_EQ(run.at_keys[3][11], " 0270" + idle + " 00 7F EC FF FF FF FF FF");
    // 40h: the low byte of counter 0 at the fifth pass, the high byte at the sixth.
    ASSERT_EQ(run.timer->read_at.size(), 2u);
    const uint16_t fifth = TimerChip::count_at(run.timer->read_at[0]);
    const uint16_t sixth = TimerChip::count_at(run.timer->read_at[1]);
    EXPECT_EQ(run.at_keys[4][8], " 0040" + hex(" %02X", fifth & 0xFF) + idle.substr(3) + idle);
    EXPECT_EQ(run.result.row(8), " 0040" + hex(" %02X", sixth >> 8) + idle.substr(3) + idle);
    expect_passes(run, {0x300, 0x300, 0x300, 0x200, 0x000, 0x000}, {1, 2, 3, 4, 5}, "devices");
}

}  // namespace

namespace {

// The PC's keyboard buffer holds 15 keystrokes: of 200 typed at once (a paste) 15 are read and
// the rest lost, and an ESC a moment later ends the viewer at once. A key without a character
// is one keystroke of its two codes.
TEST(Portblick, AFloodOfKeysFillsTheBufferAndAnEscAfterItActs) {
    for (const std::vector<uint8_t>& key : {std::vector<uint8_t>{'x'}, {0, 0x3B}}) {
        SimPc pc;
        attach_pc_devices(pc, nullptr, nullptr);
        for (int i = 0; i < 200; ++i) pc.add_key({us_per_second, key});
        pc.add_key({2 * us_per_second, {27}});
        std::string count_before_esc;  // ESC clears the screen
        pc.on_advance = [&](SimPc& p) {
            if (p.now() < 2 * us_per_second) count_before_esc = p.screen_row(22);
        };
        ViewerState viewer;
        const RunResult r = run_program(
            pc, [&] { portblick_program(viewer); }, "");
        EXPECT_TRUE(r.exited_with(0));
        EXPECT_LT(r.ended_at, 2 * us_per_second + 100'000);
        // The first pass, one per key (two for a two-code key), none for ESC.
        const int passes = 1 + 15 * static_cast<int>(key.size());
        char line[40];
        std::snprintf(line, sizeof line, "%10d mal ausgelesen.", passes);
        EXPECT_EQ(count_before_esc, line);
    }
}

}  // namespace
