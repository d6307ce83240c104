/*
 * Puts the timer chip and both parallel ports on the simulated PC's bus, each under an inclusive
 * range of port addresses.
 */
#include "platform/sim/pc_devices.hpp"

#include <utility>

#include "pc/parallel_port_facts.hpp"

void attach_pc_devices(SimPc& pc, std::shared_ptr<SignalLine> line_on_378,
                       std::shared_ptr<SignalLine> line_on_278) {
    // Counters 1 and 2 (41h, 42h) are not modelled and are left to the open bus.
    const auto timer = std::make_shared<TimerChip>();
    // Both ranges share one chip object, so that what is written to the control port acts on the
    // counter read here.
    pc.attach(TimerChip::counter0_port, TimerChip::counter0_port, timer);
    pc.attach(TimerChip::control_port, TimerChip::control_port, timer);
    pc.attach(lpt2_base, lpt2_base + lpt_registers - 1,
              std::make_shared<ParallelPort>(lpt2_base, std::move(line_on_278)));
    pc.attach(lpt1_base, lpt1_base + lpt_registers - 1,
              std::make_shared<ParallelPort>(lpt1_base, std::move(line_on_378)));
}
