#pragma once
// A standard (output-only) parallel printer port: data, status and control register at base,
// base+1 and base+2. The receiver module, where one sits, drives the ACK input.
#include <cstdint>
#include <memory>

#include "platform/sim/sim_pc.hpp"
#include "signal/signal_line.hpp"

class ParallelPort : public PortDevice {
  public:
    // ack_line: the module's output on the ACK input; nullptr when nothing is plugged in.
    ParallelPort(uint16_t base, std::shared_ptr<SignalLine> ack_line);

    uint8_t read(uint16_t port, VirtualTime now) override;
    void write(uint16_t port, uint8_t value, VirtualTime now) override;
    // Data and control change only when written; the status only when the module's line does.
    VirtualTime stable_until(uint16_t port, VirtualTime now) override;

  private:
    uint16_t base_;
    std::shared_ptr<SignalLine> ack_line_;
    // The data latch is cleared at power-on and nothing else has written it yet.
    uint8_t data_ = 0x00;
    // What the BIOS leaves after resetting the printer: INIT high, SELECT IN driven (0Ch).
    uint8_t control_ = 0x0C;
};
