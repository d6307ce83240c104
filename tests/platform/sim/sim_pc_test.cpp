// The simulated PC itself: keyboard codes, the DOS clock and its log, the open bus.
#include <gtest/gtest.h>

#include "harness.hpp"
#include "platform/platform.hpp"

namespace {

TEST(SimKeyboard, KeyWithoutCharacterGivesZeroThenScanCode) {
    SimPc pc;
    set_sim_pc(&pc);
    pc.add_key(scan_key_at(0, 0x48));
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0);
    EXPECT_TRUE(key_waiting());
    EXPECT_EQ(read_key(), 0x48);
    EXPECT_FALSE(key_waiting());
    set_sim_pc(nullptr);
}

TEST(SimKeyboard, ReadKeyWaitsForTheNextScriptedKey) {
    SimPc pc;
    pc.add_key(key_at(2.5, 'x'));
    const SimOutcome o = run_on_sim(pc, [] {
        if (read_key() == 'x') read_key();  // the second one never comes
    });
    EXPECT_EQ(o.kind, SimOutcome::no_more_keys);
    EXPECT_GE(pc.now(), seconds(2.5));
    EXPECT_LT(pc.now(), seconds(2.6));
}

TEST(SimClock, RunsWithVirtualTimeAndRefusesWhatDosRefuses) {
    SimPc pc;
    pc.set_clock({2026, 12, 24, 23, 59, 58, 500'000});
    set_sim_pc(&pc);
    delay_ms(2000);
    TimeOfDay t = clock_get_time();
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 50);
    EXPECT_EQ(pc.clock_now().day, 25);

    clock_set_time(24, 0, 0, 0);
    clock_set_date(92, 12, 24);
    clock_set_date(2026, 2, 29);
    EXPECT_EQ(pc.clock_now().day, 25);
    clock_set_time(12, 34, 0, 0);
    clock_set_date(1992, 12, 24);
    const DosDateTime now = pc.clock_now();
    EXPECT_EQ(now.year, 1992);
    EXPECT_EQ(now.hour, 12);
    EXPECT_EQ(now.minute, 34);
    ASSERT_EQ(pc.clock_log().size(), 5u);
    EXPECT_FALSE(pc.clock_log()[0].accepted);
    EXPECT_FALSE(pc.clock_log()[1].accepted);
    EXPECT_FALSE(pc.clock_log()[2].accepted);
    EXPECT_TRUE(pc.clock_log()[3].accepted);
    EXPECT_TRUE(pc.clock_log()[4].accepted);
    EXPECT_GT(pc.clock_log()[0].at, seconds(2));

    pc.refuse_clock = true;
    clock_set_time(1, 0, 0, 0);
    EXPECT_FALSE(pc.clock_log().back().accepted);
    EXPECT_EQ(pc.clock_now().hour, 12);
    set_sim_pc(nullptr);
}

TEST(SimClock, ADriftingCrystalMovesTheClockAndTheBusyWaitsAlike) {
    for (const double ppm : {500.0, -500.0}) {
        SimPc pc;
        pc.clock_drift_ppm = ppm;
        pc.set_clock({2026, 12, 24, 12, 0, 0, 0});
        set_sim_pc(&pc);
        // 1000 s of the transmitter: the PC's clock has run half a second more or less.
        pc.advance_to(seconds(1000));
        const TimeOfDay t = clock_get_time();
        EXPECT_EQ(t.minute * 6000 + t.second * 100 + t.hundredths, ppm > 0 ? 100'050 : 99'950);
        // A busy wait of 1000 ms by that crystal.
        const VirtualTime before = pc.now();
        delay_ms(1000);
        EXPECT_NEAR(static_cast<double>(pc.now() - before), 1e6 / (1 + ppm * 1e-6), 1) << ppm;
        set_sim_pc(nullptr);
    }
}

TEST(SimPortBus, OpenBusReadsFFAndEveryAccessIsLogged) {
    SimPc pc;
    set_sim_pc(&pc);
    EXPECT_EQ(port_in(0x300), 0xFF);
    EXPECT_EQ(port_in(0x300), 0xFF);
    port_out(0x80, 0x12);
    EXPECT_EQ(port_in(0xFFFF), 0xFF);
    const auto& log = pc.port_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].count, 2u);
    EXPECT_TRUE(log[1].write);
    EXPECT_EQ(log[1].value, 0x12);
    EXPECT_EQ(log[2].port, 0xFFFF);
    set_sim_pc(nullptr);
}

}  // namespace
