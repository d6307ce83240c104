// The service manager's notify protocol, against a socket bound here as the manager binds it.
#include "platform/linux/notify_socket.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A datagram socket at address ("@..." abstract), and what arrives at it.
struct Manager {
    int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    explicit Manager(const std::string& address) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::memcpy(a.sun_path, address.data(), address.size());
        // The kernel takes an abstract name by its length, with no terminator: "@zf" counts three
        // bytes, the first of them the NUL put in place of "@". A path gets one more byte below
        // for its closing NUL, which the zeroed struct already holds.
        socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
        if (address[0] == '@') {
            a.sun_path[0] = '\0';
        } else {
            // bind refuses a path that exists, and a socket's file outlives its descriptor, so one
            // left by an earlier run has to go first.
            unlink(address.c_str());
            ++length;
        }
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&a), length), 0);
    }
    ~Manager() { close(fd); }
    // Takes one datagram per call, so two messages sent apart arrive apart. With nothing waiting,
    // recv fails at once instead of blocking, and the test sees an empty string rather than
    // hanging.
    std::string receive() {
        char buffer[256];
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        return n < 0 ? "" : std::string(buffer, static_cast<size_t>(n));
    }
};

TEST(NotifySocket, DatagramsToAPathOrTheAbstractNamespace) {
    const std::string path = "/tmp/zf-notify-" + std::to_string(getpid());
    const std::string abstract = "@zf-notify-" + std::to_string(getpid());
    for (const std::string& address : {path, abstract}) {
        // Bound before the first send and closed at the end of each pass; for the path, the
        // socket's file stays behind.
        Manager manager(address);
        setenv("NOTIFY_SOCKET", address.c_str(), 1);
        setenv("WATCHDOG_USEC", "30000000", 1);
        // A pid inherited from the test's own surroundings could name another process and switch
        // the watchdog off.
        unsetenv("WATCHDOG_PID");
        NotifySocket n = NotifySocket::from_environment();
        ASSERT_TRUE(n.active()) << address;
        EXPECT_EQ(n.watchdog_usec(), 30'000'000);
        EXPECT_TRUE(n.send("READY=1\nSTATUS=Warte"));
        EXPECT_TRUE(n.send("WATCHDOG=1"));
        EXPECT_EQ(manager.receive(), "READY=1\nSTATUS=Warte");
        EXPECT_EQ(manager.receive(), "WATCHDOG=1");
    }
    unlink(path.c_str());
    // Nobody there any more: the program goes on, told only that it was not heard.
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    EXPECT_FALSE(NotifySocket::from_environment().send("WATCHDOG=1"));
}

TEST(NotifySocket, InactiveOrWithoutWatchdogAsTheEnvironmentSays) {
    unsetenv("NOTIFY_SOCKET");
    EXPECT_FALSE(NotifySocket::from_environment().active());
    EXPECT_FALSE(NotifySocket::from_environment().send("READY=1"));
    setenv("NOTIFY_SOCKET", "relative/path", 1);
    EXPECT_FALSE(NotifySocket::from_environment().active());
    // A usable address again, so that the missing watchdog below is due to the watchdog variables.
    setenv("NOTIFY_SOCKET", "@zf", 1);
    // The watchdog is another process's (a shell between), or no number.
    const std::string other = std::to_string(getpid() + 1);
    // 30000000 was accepted in the test above, so here it is the foreign pid that turns it down.
    for (const auto& [usec, pid] : {std::pair{"30000000", other.c_str()}, {"abc", ""}, {"0", ""}}) {
        setenv("WATCHDOG_USEC", usec, 1);
        setenv("WATCHDOG_PID", pid, 1);
        EXPECT_FALSE(NotifySocket::from_environment().watchdog_usec()) << usec << " " << pid;
    }
    // The environment belongs to the whole process; later tests would inherit these values.
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
    unsetenv("WATCHDOG_PID");
}

}  // namespace
