#pragma once
// The PC's I/O port space on Linux. The right to use ports is taken once, at the start, for
// exactly the ports a program needs (ioperm covers all 65,536 ports since Linux 2.6.8, so iopl
// with its wider rights is not needed).
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "textkit/result.hpp"

struct PortRange {
    uint16_t first = 0;
    uint16_t last = 0;  // inclusive
};

// Done when the right to all of the ranges was given; otherwise refused with why not, as German
// words for the refusal line ("der Kernel bietet keinen Zugriff auf E/A-Ports (ioperm: ENOSYS)").
Result<void> take_port_rights(std::span<const PortRange> ranges);

// One 8-bit access. A port whose right was not taken reads FFh, as a port without a device does,
// and ignores writes: the process would otherwise die of SIGSEGV on the instruction.
uint8_t port_read(uint16_t port);
void port_write(uint16_t port, uint8_t value);

// "378h-379h", "000h-6FFh": the ranges as the refusal line names them.
std::string port_ranges_text(std::span<const PortRange> ranges);
