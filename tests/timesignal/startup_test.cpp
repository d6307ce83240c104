// Start-up of the receiver: command line, start-up screen, the supply written to the data lines.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

// Start-up ends in the search or the frame loop, which poll the line; with nothing on the bus
// the line reads high for ever (FFh), so an ESC typed ahead ends every run at the first poll.
RunResult start_up(Zeitfang& z, const std::string& args, uint8_t start_row = 1) {
    SimPc pc;
    pc.add_key(key_at(0, key_escape));
    return run_program(
        pc, [&] { zeitfang_program(z); }, args, start_row);
}

TEST(ReceiverStartUp, CommandLineSelectsPortAndOptions) {
    const struct {
        const char* args;
        uint16_t status_port;
        bool no_adjust;
        bool no_sync;
    } cases[] = {
        {"", 0x379, false, false},
        {"1", 0x379, false, false},
        {"2", 0x279, false, false},
        {"01", 0x279, false, false},
        {"LPT1", 0x279, false, false},
        {"/NOSYNC", 0x279, false, false},
        {"/NOADJUST", 0x279, false, false},
        {"1 /nosync", 0x379, false, true},
        {"1 /NoSync", 0x379, false, true},
        {"2 /NOSYNC /NOSYNC", 0x279, false, true},
        {"1 /NOADJUST /NOSYNC", 0x379, true, true},
        {"1 /NOSYNC /noadjust", 0x379, true, true},
        {"1 x /NOADJUST", 0x379, true, false},
        {"1 a b /NOSYNC", 0x379, false, false},
        {"1 -NOSYNC", 0x379, false, false},
        {"1 /NOSYNCX", 0x379, false, false},
        {"1 /NOADJUS", 0x379, false, false},
    };
    // Every case runs in this one process after the others, each on a record of its own.
    for (const auto& c : cases) {
        Zeitfang z;
        const RunResult r = start_up(z, c.args);
        const DecoderState& decoder = z.decoder;
        EXPECT_TRUE(r.exited_with(1)) << c.args;
        EXPECT_EQ(decoder.status_port, c.status_port) << c.args;
        EXPECT_EQ(decoder.no_adjust, c.no_adjust) << c.args;
        EXPECT_EQ(decoder.no_sync, c.no_sync) << c.args;
        // One write, FFh to the data register, then only reads of the status register.
        ASSERT_GE(r.port_log.size(), 2u) << c.args;
        EXPECT_TRUE(r.port_log[0].write);
        EXPECT_EQ(r.port_log[0].port, c.status_port - 1);
        EXPECT_EQ(r.port_log[0].value, 0xFF);
        for (size_t i = 1; i < r.port_log.size(); ++i) {
            EXPECT_FALSE(r.port_log[i].write) << c.args;
            EXPECT_EQ(r.port_log[i].port, c.status_port) << c.args;
        }
    }
}

TEST(ReceiverStartUp, ScreenFromTheFirstAndTheLastRow) {
    for (const uint8_t start : {uint8_t{1}, uint8_t{10}, uint8_t{25}}) {
        // From row 25 the text scrolls the screen: the picture forms six rows higher up.
        const int r0 = start <= 19 ? start : 19;
        SimPc pc;
        pc.add_key(key_at(0, key_escape));
        if (start > 1) {  // what stood above the cursor stays, scrolled with the rest
            pc.screen.go_to(1, static_cast<uint8_t>(start - 1));
            pc.screen.write(BoundedText("C:\\>ZEITFANG"), 0);
        }
        Zeitfang z;
        const RunResult r = run_program(
            pc, [&] { zeitfang_program(z); }, "1 /NOSYNC", start);
        if (start > 1) {
            EXPECT_EQ(r.row(r0 - 1), "C:\\>ZEITFANG");
        }
        EXPECT_EQ(r.row(r0 + 1), "Zeitfang  Version 1.11");
        EXPECT_EQ(r.row(r0 + 2), "Beenden des Programmes mit ESC.");
        for (int row : {r0, r0 + 3, r0 + 4, r0 + 5, r0 + 6}) EXPECT_EQ(r.row(row), "") << row;
        EXPECT_EQ(z.decoder.display_row, r0 + 4);
    }
}

TEST(ReceiverStartUp, EscTypedAheadEndsWithOneOthersAreDroppedOneCodePerPoll) {
    SimPc pc;
    for (uint8_t c : {uint8_t{'a'}, uint8_t{'b'}, uint8_t{key_escape}}) pc.add_key(key_at(0, c));
    Zeitfang z;
    const RunResult r = run_program(
        pc, [&] { zeitfang_program(z); }, "1");
    EXPECT_TRUE(r.exited_with(1));
    // The port write, then one poll per key: the ESC is taken by the third read.
    ASSERT_EQ(r.port_log.size(), 2u);
    EXPECT_EQ(r.port_log[1].count, 3u);
}

TEST(ReceiverStartUp, SecondCodeOfAKeyWithoutCharacterCanBeEsc) {
    SimPc pc;
    pc.add_key(scan_key_at(0, 0x3B));        // F1: 0, 3Bh; neither ends the program
    pc.add_key(scan_key_at(0, key_escape));  // a scan code of 1Bh acts as ESC
    Zeitfang z;
    const RunResult r = run_program(
        pc, [&] { zeitfang_program(z); }, "1");
    EXPECT_TRUE(r.exited_with(1));
    EXPECT_EQ(r.port_log[1].count, 4u);
}

}  // namespace
