#pragma once
// Counter 0 of the timer chip (data port 40h, control port 43h), as the BIOS leaves it: square
// wave mode with the full count of 65536, reading low byte then high byte. Its count runs with
// virtual time and every read flips between the two bytes, so no two reads need agree. A latch
// command (00h to 43h) holds the count of that instant for the next two reads.
#include <cstdint>

#include "platform/sim/sim_pc.hpp"

class TimerChip : public PortDevice {
  public:
    static constexpr uint16_t counter0_port = 0x40;
    static constexpr uint16_t control_port = 0x43;

    uint8_t read(uint16_t port, VirtualTime now) override;
    // 43h takes the latch command for counter 0 (00h) and control words for it (which restart
    // the low/high byte sequence). Other counters and new counts are not modelled.
    void write(uint16_t port, uint8_t value, VirtualTime now) override;
    // The default answer (now): the count changes all the time, a poll loop is never skipped.

    // The count at that instant: phase 0 (just reloaded) at virtual time 0.
    static uint16_t count_at(VirtualTime now);

  private:
    bool high_byte_next_ = false;
    uint8_t latched_reads_left_ = 0;  // a latched count is held for two reads, then released
    uint16_t latch_ = 0;
};
