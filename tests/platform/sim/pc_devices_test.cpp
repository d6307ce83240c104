// The devices on the simulated PC's port bus: the parallel ports with and without the receiver
// module, counter 0 of the timer chip, and the open bus everywhere else.
#include "platform/sim/pc_devices.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "signal/edge_line.hpp"

namespace {

// A pulse from 1 ms to 101 ms, then nothing.
std::shared_ptr<EdgeLine> one_pulse() {
    return std::make_shared<EdgeLine>(false, std::vector<Edge>{{1000, true}, {101'000, false}});
}

// A line that counts how often it is looked at.
class CountingLine : public SignalLine {
  public:
    explicit CountingLine(std::shared_ptr<SignalLine> line) : line_(std::move(line)) {}
    bool level_at(VirtualTime t) override {
        ++looks;
        return line_->level_at(t);
    }
    VirtualTime next_change_after(VirtualTime t) override { return line_->next_change_after(t); }
    uint64_t looks = 0;

  private:
    std::shared_ptr<SignalLine> line_;
};

struct OnPc : testing::Test {
    SimPc pc;
    void SetUp() override { set_sim_pc(&pc); }
    void TearDown() override { set_sim_pc(nullptr); }
};

TEST_F(OnPc, ParallelPortsWithNothingPluggedIn) {
    attach_pc_devices(pc, nullptr, nullptr);
    for (const uint16_t base : {uint16_t{0x378}, uint16_t{0x278}}) {
        const auto other = static_cast<uint16_t>(base ^ 0x100);
        SCOPED_TRACE(base);
        EXPECT_EQ(port_in(base), 0x00);  // the data latch after power-on
        port_out(base, 0x5A);
        EXPECT_EQ(port_in(base), 0x5A);
        EXPECT_EQ(port_in(other), base == 0x378 ? 0x00 : 0xA5);  // each port has its own latch
        port_out(base, 0xA5);
        EXPECT_EQ(port_in(base), 0xA5);

        EXPECT_EQ(port_in(base + 1), 0x7F);  // open inputs: BUSY reads 0, the rest 1
        port_out(base + 1, 0x00);            // the status register takes no write
        EXPECT_EQ(port_in(base + 1), 0x7F);

        EXPECT_EQ(port_in(base + 2), 0xEC);  // the BIOS's 0Ch, the three upper bits read 1
        port_out(base + 2, 0x05);
        EXPECT_EQ(port_in(base + 2), 0xE5);
        port_out(base + 2, 0x1F);
        EXPECT_EQ(port_in(base + 2), 0xFF);
        port_out(base + 2, 0x20);
        EXPECT_EQ(port_in(base + 2), 0xE0);
    }
}

TEST_F(OnPc, EveryPortWithoutADeviceAnswersFF) {
    attach_pc_devices(pc, one_pulse(), one_pulse());
    for (const uint16_t port : {0x000, 0x03F, 0x041, 0x042, 0x044, 0x277, 0x27B, 0x27F, 0x300,
                                0x377, 0x37B, 0x37F, 0x3FF, 0x6FF, 0xFFFF}) {
        EXPECT_EQ(port_in(port), 0xFF) << std::hex << port;
    }
}

TEST_F(OnPc, AckFollowsTheModuleOnItsPortOnly) {
    attach_pc_devices(pc, nullptr, one_pulse());
    const struct {
        VirtualTime at;
        uint8_t status;
    } reads[] = {{0, 0x3F},       {998, 0x3F},     {1000, 0x7F},     {50'000, 0x7F},
                 {100'998, 0x7F}, {101'000, 0x3F}, {5'000'000, 0x3F}};
    for (const auto& r : reads) {
        pc.advance_to(r.at - pc.costs.port_access);  // the read itself takes its time
        EXPECT_EQ(port_in(0x279), r.status) << r.at;
        EXPECT_EQ(port_in(0x379), 0x7F) << r.at;  // no module there: ACK floats high
    }
}

TEST(ParallelPort, SaysHowLongItsRegistersStayAsTheyAre) {
    ParallelPort with_module(0x378, one_pulse());
    ParallelPort without(0x278, nullptr);
    EXPECT_EQ(with_module.stable_until(0x379, 0), 1000);
    EXPECT_EQ(with_module.stable_until(0x379, 999), 1000);
    EXPECT_EQ(with_module.stable_until(0x379, 1000), 101'000);
    EXPECT_EQ(with_module.stable_until(0x379, 200'000), never);
    for (const uint16_t port : {0x378, 0x37A}) EXPECT_EQ(with_module.stable_until(port, 0), never);
    for (const uint16_t port : {0x278, 0x279, 0x27A})
        EXPECT_EQ(without.stable_until(port, 0), never);
}

TEST_F(OnPc, PollLoopOnTheStatusIsSkippedUpToEachEdge) {
    // A receiver's poll loops reach the rise and the fall of a pulse at the right reads without
    // the line being looked at for each of the millions of reads they stand for.
    const VirtualTime rise = 10 * us_per_second;
    const VirtualTime fall = rise + 100'000;
    const auto line = std::make_shared<CountingLine>(
        std::make_shared<EdgeLine>(false, std::vector<Edge>{{rise, true}, {fall, false}}));
    attach_pc_devices(pc, line, nullptr);
    const VirtualTime period = pc.costs.port_access + pc.costs.key_test;
    while ((port_in(0x379) & 0x40) == 0) key_waiting();
    EXPECT_GE(pc.now(), rise);
    EXPECT_LT(pc.now(), rise + period);
    while ((port_in(0x379) & 0x40) != 0) key_waiting();
    EXPECT_GE(pc.now(), fall);
    EXPECT_LT(pc.now(), fall + period);
    EXPECT_LT(line->looks, 100u);
    uint64_t reads = 0;
    for (const PortAccess& a : pc.port_log()) reads += a.count;
    EXPECT_NEAR(static_cast<double>(reads), static_cast<double>(fall) / static_cast<double>(period),
                3.0);
}

TEST(TimerChip, CounterZeroCountsDownInTwosAtTheTimerClock) {
    // 1.193182 MHz; square wave mode steps by two and reloads every 32768 input clocks.
    const struct {
        VirtualTime at;
        uint16_t count;
    } counts[] = {{0, 0x0000},      {1, 0xFFFE},         {1000, 0xF6AE},     {27'462, 0x0002},
                  {27'463, 0x0000}, {1'000'000, 0x9644}, {2'500'000, 0xF7AA}};
    for (const auto& c : counts) EXPECT_EQ(TimerChip::count_at(c.at), c.count) << c.at;
    // Months into a run it still moves on at the same rate.
    const VirtualTime late = 100LL * 86'400 * us_per_second;
    EXPECT_EQ(static_cast<uint16_t>(TimerChip::count_at(late) - TimerChip::count_at(late + 1000)),
              2 * 1193);
}

TEST(TimerChip, ReadsAlternateLowAndHighByteAndALatchHoldsTwoReads) {
    TimerChip timer;
    // Unlatched, each byte comes from the count at its own read.
    EXPECT_EQ(timer.read(0x40, 1000), 0xAE);       // low byte of F6AEh
    EXPECT_EQ(timer.read(0x40, 1'000'000), 0x96);  // high byte of 9644h
    EXPECT_EQ(timer.read(0x40, 1'000'000), 0x44);
    // Latched at 1 ms: the next two reads give that count, then it runs on.
    timer.write(0x43, 0x00, 1000);
    timer.write(0x43, 0x00, 27'462);  // a second latch before the first is read: ignored
    EXPECT_EQ(timer.read(0x40, 2'500'000), 0xF6);  // the high byte was due
    EXPECT_EQ(timer.read(0x40, 2'500'000), 0xAE);
    EXPECT_EQ(timer.read(0x40, 2'500'000), 0xF7);
    // The BIOS's control word for counter 0 starts again with the low byte.
    timer.write(0x43, 0x36, 2'500'000);
    EXPECT_EQ(timer.read(0x40, 2'500'000), 0xAA);
    EXPECT_EQ(timer.read(0x40, 2'500'000), 0xF7);
    // Control words for the other counters leave counter 0 alone.
    timer.write(0x43, 0x40, 1000);
    timer.write(0x43, 0xB6, 1000);
    EXPECT_EQ(timer.read(0x40, 1'000'000), 0x44);
    EXPECT_EQ(timer.read(0x43, 1'000'000), 0xFF);  // the control register cannot be read
    EXPECT_EQ(timer.stable_until(0x40, 5), 5);     // never lets a poll loop be skipped
}

TEST_F(OnPc, TimerOnTheBusGivesTheCountOfEachRead) {
    attach_pc_devices(pc, nullptr, nullptr);
    for (int i = 0; i < 4; ++i) {
        pc.advance(997);
        const uint8_t low = port_in(0x40);
        EXPECT_EQ(low, TimerChip::count_at(pc.now()) & 0xFF) << i;
        const uint8_t high = port_in(0x40);
        EXPECT_EQ(high, TimerChip::count_at(pc.now()) >> 8) << i;
    }
    EXPECT_EQ(port_in(0x41), 0xFF);  // counters 1 and 2 are not there
}

}  // namespace
