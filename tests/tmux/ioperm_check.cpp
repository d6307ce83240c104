// Tells whether this machine would give the right to the parallel port's registers (exit 0) or
// refuse it (exit 1, with the reason). The terminal tests only start zeitfang and portblick
// where the right is refused: with it, they would write to real ports.
#include <cstdio>

#include "platform/linux/port_io.hpp"

int main() {
    const PortRange ports[] = {{0x378, 0x379}};
    if (const Result<void> taken = take_port_rights(ports); !taken) {
        std::printf("%s\n", taken.refusal().c_str());
        return 1;
    }
    std::printf("granted\n");
    return 0;
}
