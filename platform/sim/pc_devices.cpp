#include "platform/sim/pc_devices.hpp"

#include <utility>

void attach_pc_devices(SimPc& pc, std::shared_ptr<SignalLine> line_on_378,
                       std::shared_ptr<SignalLine> line_on_278) {
    // Counters 1 and 2 (41h, 42h) are not modelled and are left to the open bus.
    const auto timer = std::make_shared<TimerChip>();
    pc.attach(TimerChip::counter0_port, TimerChip::counter0_port, timer);
    pc.attach(TimerChip::control_port, TimerChip::control_port, timer);
    pc.attach(0x278, 0x27A, std::make_shared<ParallelPort>(0x278, std::move(line_on_278)));
    pc.attach(0x378, 0x37A, std::make_shared<ParallelPort>(0x378, std::move(line_on_378)));
}
