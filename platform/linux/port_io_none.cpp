// Port I/O where the processor has no I/O port space: the right is always refused.
#include "platform/linux/port_io.hpp"

std::optional<std::string> take_port_rights(std::span<const PortRange> ranges) {
    if (ranges.empty()) return std::nullopt;
    return std::string("dieser Rechner ist kein x86-Rechner und hat keine E/A-Ports");
}

uint8_t port_read(uint16_t) {
    return 0xFF;
}
void port_write(uint16_t, uint8_t) {}
