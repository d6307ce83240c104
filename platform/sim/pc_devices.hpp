#pragma once
// The standard set of devices on the simulated PC's port bus: the parallel ports at 378h-37Ah
// and 278h-27Ah, either of which may carry the receiver module, and counter 0 of the timer chip
// at 40h (control at 43h). Every other port answers FFh from the open bus.
#include <memory>

#include "platform/sim/parallel_port.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/sim/timer_chip.hpp"
#include "signal/signal_line.hpp"

// A line of nullptr leaves that port with nothing plugged in (its ACK input floats high).
void attach_pc_devices(SimPc& pc, std::shared_ptr<SignalLine> line_on_378,
                       std::shared_ptr<SignalLine> line_on_278);
