// The port I/O of machines without an I/O port space, compiled and run on every machine so that
// this path cannot rot where nobody builds for such a machine.
#include <gtest/gtest.h>

#include "platform/linux/port_io.hpp"

namespace {

TEST(PortIoNone, RefusesEveryRightAndReadsNoDevice) {
    const PortRange ports[] = {{0x378, 0x37A}};
    const Result<void> taken = take_port_rights(ports);
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.refusal(), "dieser Rechner ist kein x86-Rechner und hat keine E/A-Ports");
    port_write(0x378, 0x00);
    EXPECT_EQ(port_read(0x378), 0xFF);
    EXPECT_EQ(port_read(0x379), 0xFF);
    // Asking for nothing is granted: a program that needs no port still starts.
    EXPECT_TRUE(take_port_rights({}));
}

}  // namespace
