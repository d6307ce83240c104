#pragma once
// The PC's two parallel printer ports as the receiver module uses them. Each has three
// registers from its base: data, status, control. The module draws its supply from the data
// lines and drives the ACK input with its output, which the status register shows in bit 6.
#include <cstdint>

inline constexpr uint16_t lpt1_base = 0x378;  // the first port: its data register
inline constexpr uint16_t lpt2_base = 0x278;  // the second port
inline constexpr uint16_t lpt_registers = 3;  // data, status, control
inline constexpr uint16_t lpt1_status = lpt1_base + 1;
inline constexpr uint16_t lpt2_status = lpt2_base + 1;
inline constexpr uint8_t lpt_status_ack = 0x40;  // bit 6: the ACK input, the module's output
// Bit 4 of the control register: a rise of ACK raises the port's interrupt.
inline constexpr uint8_t lpt_control_irq_enable = 0x10;

// The data register sits one below the status register.
constexpr uint16_t lpt_data_port(uint16_t status_port) {
    return static_cast<uint16_t>(status_port - 1);
}
