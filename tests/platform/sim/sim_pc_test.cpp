// The simulated PC itself: keyboard codes, the DOS clock and its log, the open bus.
#include <gtest/gtest.h>

#include <optional>
#include <tuple>
#include <vector>

#include "harness.hpp"
#include "platform/platform.hpp"

namespace {

// A status port whose bit 6 rises at a given time, counting how often it is read.
class RisingPort : public PortDevice {
  public:
    explicit RisingPort(VirtualTime rise_at) : rise(rise_at) {}
    uint8_t read(uint16_t, VirtualTime now) override {
        ++reads;
        return now >= rise ? 0x7F : 0x3F;
    }
    void write(uint16_t, uint8_t, VirtualTime) override {}
    VirtualTime stable_until(uint16_t, VirtualTime now) override {
        return now < rise ? rise : never;
    }
    VirtualTime rise;
    uint64_t reads = 0;
};

struct LoopSeen {
    std::vector<std::tuple<bool, uint16_t, uint8_t, uint64_t>> port_log;
    std::vector<std::tuple<VirtualTime, uint8_t, bool>> reads;
    VirtualTime ended = 0;
    int32_t clock_ms = 0;
    uint64_t device_reads = 0;
};

// A poll loop as /FILTER's between the pulses: the line, a key test, the clock, then a wait of
// 1 ms while the clock reads below 0.35 s and of 4 ms after, until the line rises, a key comes
// or the clock reads 0.9 s; it promises (or not) that the same wait comes up to the turn.
LoopSeen run_poll_loop(bool skip, bool promise, double drift_ppm, std::optional<double> key,
                       VirtualTime rise = 700'123) {
    SimPc pc;
    if (!skip) pc.max_skip = 1;
    pc.clock_drift_ppm = drift_ppm;
    pc.set_clock({2026, 12, 24, 12, 0, 0, 3'000});
    auto port = std::make_shared<RisingPort>(rise);
    pc.attach(0x379, 0x379, port);
    if (key) pc.add_key(key_at(*key, 'x'));
    LoopSeen seen;
    pc.on_port_read = [&](const PortRead& r) {
        for (uint64_t k = 0; k < r.count; ++k) {
            seen.reads.emplace_back(r.at + static_cast<VirtualTime>(k) * r.period, r.value,
                                    r.after_wait);
        }
    };
    set_sim_pc(&pc);
    for (;;) {
        const bool high = (port_in(0x379) & 0x40) != 0;
        const bool key_came = key_waiting();
        const TimeOfDay t = clock_get_time();
        const int32_t ms = t.second * 1000 + t.hundredths * 10;
        if (high || key_came || ms >= 900) {
            seen.clock_ms = ms;
            break;
        }
        const int32_t turn = ms < 350 ? 350 : 900;
        line_wait_ms(0x379, ms < 350 ? 1 : 4, 100, promise ? static_cast<uint16_t>(turn - ms) : 0);
    }
    set_sim_pc(nullptr);
    pc.flush_logs();
    for (const PortAccess& a : pc.port_log()) {
        seen.port_log.emplace_back(a.write, a.port, a.value, a.count);
    }
    seen.ended = pc.now();
    seen.device_reads = port->reads;
    return seen;
}

TEST(SimIdleLoop, ALoopThatReadsTheClockAndWaitsIsSkippedWithoutChangingWhatItSees) {
    const struct {
        bool promise;
        double drift_ppm;
        std::optional<double> key;
    } cases[] = {{false, 0, {}}, {true, 0, {}}, {true, 300, {}}, {true, -300, {}}, {true, 0, 0.45}};
    for (const auto& c : cases) {
        const LoopSeen slow = run_poll_loop(false, c.promise, c.drift_ppm, c.key);
        const LoopSeen fast = run_poll_loop(true, c.promise, c.drift_ppm, c.key);
        const auto tag = testing::Message()
                         << c.promise << " " << c.drift_ppm << " " << c.key.has_value();
        EXPECT_EQ(fast.port_log, slow.port_log) << tag;
        EXPECT_EQ(fast.reads, slow.reads) << tag;
        EXPECT_EQ(fast.ended, slow.ended) << tag;
        EXPECT_EQ(fast.clock_ms, slow.clock_ms) << tag;
        EXPECT_EQ(fast.clock_ms, c.key ? 450 : 700) << tag;
        // Skipped: within each hundredth, and across them where the wait promised it.
        EXPECT_LT(fast.device_reads * (c.promise ? 20 : 3), slow.device_reads * (c.promise ? 1 : 2))
            << tag << " " << fast.device_reads << " " << slow.device_reads;
    }
    // The rise on a read of the loop, and a microsecond either side of it, while the wait is
    // 1 ms and while it is 4 ms: the read that finds it is the same one, at the same time.
    const LoopSeen unrisen = run_poll_loop(false, true, 0, {}, never);
    for (const size_t k : {size_t{40}, size_t{300}, size_t{380}}) {
        ASSERT_LT(k, unrisen.reads.size());
        for (const VirtualTime off : {-1, 0, 1}) {
            const VirtualTime rise = std::get<0>(unrisen.reads[k]) + off;
            const LoopSeen slow = run_poll_loop(false, true, 0, {}, rise);
            const LoopSeen fast = run_poll_loop(true, true, 0, {}, rise);
            EXPECT_EQ(fast.reads, slow.reads) << rise;
            EXPECT_EQ(fast.ended, slow.ended) << rise;
        }
    }
}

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
