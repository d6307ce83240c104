// Port I/O where the processor has no I/O port space: the right is always refused.
#include "platform/linux/port_io.hpp"

Result<void> take_port_rights(std::span<const PortRange> ranges) {
    if (ranges.empty()) return {};
    return refused("dieser Rechner ist kein x86-Rechner und hat keine E/A-Ports");
}

uint8_t port_read(uint16_t) {
    return 0xFF;
}
void port_write(uint16_t, uint8_t) {}
