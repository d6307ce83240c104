#include "platform/sim/timer_chip.hpp"

namespace {

constexpr int64_t input_hz = 1'193'182;  // the PC's timer clock, 14.31818 MHz / 12

}  // namespace

uint16_t TimerChip::count_at(VirtualTime now) {
    // Split so that the product stays far from overflow however long a run lasts.
    const int64_t ticks =
        now / us_per_second * input_hz + now % us_per_second * input_hz / us_per_second;
    // In square wave mode an even count steps down by two each input clock and is reloaded
    // after each half period: 0 (65536), FFFEh, ..., 2, then 0 again, 32768 steps apart.
    return static_cast<uint16_t>(-(2 * (ticks % 32768)));
}

uint8_t TimerChip::read(uint16_t port, VirtualTime now) {
    if (port != counter0_port) return 0xFF;  // the control register cannot be read
    // Unlatched, each byte is taken from the count at the moment of its own read, as on the
    // chip, so a low and a high byte read apart may not belong to one count.
    uint16_t count = count_at(now);
    if (latched_reads_left_ > 0) {
        count = latch_;
        --latched_reads_left_;
    }
    const bool high = high_byte_next_;
    high_byte_next_ = !high_byte_next_;
    return static_cast<uint8_t>(high ? count >> 8 : count & 0xFF);
}

void TimerChip::write(uint16_t port, uint8_t value, VirtualTime now) {
    if (port != control_port || (value & 0xC0) != 0x00) return;  // not for counter 0
    if ((value & 0x30) == 0x00) {
        // A second latch command before the latched count has been read is ignored.
        if (latched_reads_left_ == 0) {
            latch_ = count_at(now);
            latched_reads_left_ = 2;
        }
        return;
    }
    high_byte_next_ = false;
    latched_reads_left_ = 0;
}
