#include "platform/sim/parallel_port.hpp"

#include <utility>

#include "pc/parallel_port_facts.hpp"

namespace {

// The status inputs with nothing plugged in float high. BUSY (bit 7) is inverted on its way into
// the register and so reads 0; PAPER END, SELECT and ERROR (bits 5, 4, 3) read 1, and the three
// unused low bits read 1 as on the plain ISA cards. ACK (bit 6) is not inverted: it reads 1 when
// open and follows the module's output where one sits.
constexpr uint8_t status_open = 0x7F;

// Only the low five control bits exist on a port without a direction bit; the rest read 1.
constexpr uint8_t control_unused_bits = 0xE0;
constexpr uint8_t control_bits = 0x1F;

}  // namespace

ParallelPort::ParallelPort(uint16_t base, std::shared_ptr<SignalLine> ack_line)
    : base_(base), ack_line_(std::move(ack_line)) {}

uint8_t ParallelPort::read(uint16_t port, VirtualTime now) {
    switch (port - base_) {
        case 0:
            return data_;
        case 1:
            // The receiver polls this millions of times a minute: one look at the line, no more.
            if (!ack_line_ || ack_line_->level_at(now)) return status_open;
            return static_cast<uint8_t>(status_open & ~lpt_status_ack);
        default:
            return static_cast<uint8_t>(control_ | control_unused_bits);
    }
}

void ParallelPort::write(uint16_t port, uint8_t value, VirtualTime /*now*/) {
    if (port == base_) data_ = value;
    if (port == base_ + 2) control_ = value & control_bits;
    // The status register has no latch to write.
}

VirtualTime ParallelPort::stable_until(uint16_t port, VirtualTime now) {
    if (port == base_ + 1 && ack_line_) return ack_line_->next_change_after(now);
    return never;
}
