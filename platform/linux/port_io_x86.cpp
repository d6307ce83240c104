// Port I/O on an x86 machine: IN and OUT instructions, allowed by the kernel's I/O bitmap.
#include <sys/io.h>

#include <bitset>
#include <cerrno>
#include <cstring>

#include "platform/linux/port_io.hpp"
#include "textkit/errno_text.hpp"

namespace {

// The ports ioperm granted, so that no other one is touched.
std::bitset<65536>& granted() {
    // One bit for each value of a uint16_t, so a port number is always a valid index.
    static std::bitset<65536> ports;
    return ports;
}

std::string reason_for(int error) {
    switch (error) {
        case EPERM:
            return "das System verweigert das Recht (nötig sind root oder CAP_SYS_RAWIO, und "
                   "unter Secure Boot sperrt der Kernel Portzugriffe ganz) (ioperm: EPERM)";
        case ENOSYS:
            return "der Kernel bietet keinen Zugriff auf E/A-Ports (ioperm: ENOSYS)";
        case EINVAL:
            return "der Kernel nimmt den Portbereich nicht an (ioperm: EINVAL)";
        case ENOMEM:
            return "zu wenig Speicher (ioperm: ENOMEM)";
        default:
            return errno_words(error) + " (ioperm: " + errno_name(error) + ")";
    }
}

}  // namespace

Result<void> take_port_rights(std::span<const PortRange> ranges) {
    for (const PortRange& r : ranges) {
        // Both ends count: 378h-379h gives 2. The whole space, 0000h-FFFFh, gives 65,536, which 16
        // bits could not hold.
        const unsigned long count = static_cast<unsigned long>(r.last) - r.first + 1;
        // The first refusal ends the loop; ranges granted before it stay granted and marked.
        if (ioperm(r.first, count, 1) != 0) return refused(reason_for(errno));
        // The counter is wider than a port: a uint16_t would wrap from FFFFh to 0 and never pass a
        // last port of FFFFh.
        for (unsigned p = r.first; p <= r.last; ++p) granted().set(p);
    }
    return {};
}

uint8_t port_read(uint16_t port) {
    return granted().test(port) ? inb(port) : 0xFF;
}

void port_write(uint16_t port, uint8_t value) {
    if (granted().test(port)) outb(value, port);
}
