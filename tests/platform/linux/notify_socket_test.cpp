// The service manager's notify protocol, against a socket bound here as the manager binds it.
#include "platform/linux/notify_socket.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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
    EXPECT_TRUE(NotifySocket::from_environment().take_notices().empty());
    // An address that names no socket: inactive, and one line naming the variable and the value.
    const std::string too_long = "/tmp/" + std::string(120, 'x');
    for (const std::string& address : {std::string("relative/path"), too_long}) {
        setenv("NOTIFY_SOCKET", address.c_str(), 1);
        NotifySocket n = NotifySocket::from_environment();
        EXPECT_FALSE(n.active()) << address;
        const std::vector<std::string> told = n.take_notices();
        ASSERT_EQ(told.size(), 1u) << address;
        EXPECT_TRUE(told[0].starts_with("NOTIFY_SOCKET " + address + ": ")) << told[0];
    }
    setenv("NOTIFY_SOCKET", "@zf", 1);
    // The watchdog is another process's (a shell between): none, and nothing to tell.
    setenv("WATCHDOG_USEC", "30000000", 1);
    setenv("WATCHDOG_PID", std::to_string(getpid() + 1).c_str(), 1);
    EXPECT_FALSE(NotifySocket::from_environment().watchdog_usec());
    EXPECT_TRUE(NotifySocket::from_environment().take_notices().empty());
    unsetenv("WATCHDOG_PID");
    // Pings at half the interval, no more often than every 100 ms; an interval of a day at most
    // (and none that overflows on the way to nanoseconds). Out of bounds or no number: no
    // watchdog, one line.
    const struct {
        const char* usec;
        std::optional<int64_t> taken;
    } cases[] = {
        {"200000", 200'000},
        {"86400000000", 86'400'000'000},
        {"199999", std::nullopt},
        {"1", std::nullopt},
        {"0", std::nullopt},
        {"-5", std::nullopt},
        {"abc", std::nullopt},
        {"2000000x", std::nullopt},
        {"", std::nullopt},
        {"86400000001", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto& c : cases) {
        setenv("WATCHDOG_USEC", c.usec, 1);
        NotifySocket n = NotifySocket::from_environment();
        EXPECT_TRUE(n.active()) << c.usec;
        EXPECT_EQ(n.watchdog_usec(), c.taken) << c.usec;
        const std::vector<std::string> told = n.take_notices();
        EXPECT_EQ(told.size(), c.taken ? 0u : 1u) << c.usec;
        if (!c.taken && !told.empty()) {
            EXPECT_EQ(told[0], std::string("WATCHDOG_USEC ") + c.usec +
                                   ": keine Zahl von 200000 bis 86400000000 (Mikrosekunden); "
                                   "ohne Watchdog.");
        }
    }
    unsetenv("NOTIFY_SOCKET");
    unsetenv("WATCHDOG_USEC");
}

// A manager that reads nothing: the datagrams that find its queue full are dropped at once, and
// that is told once. One that is not there at all: told once, with the reason.
TEST(NotifySocket, NeverWaitsAndTellsEachTroubleOnce) {
    const std::string path = "/tmp/zf-notify-full-" + std::to_string(getpid());
    Manager manager(path);
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    unsetenv("WATCHDOG_USEC");
    NotifySocket n = NotifySocket::from_environment();
    int delivered = 0;
    while (n.send("WATCHDOG=1") && delivered < 100'000) ++delivered;
    EXPECT_GT(delivered, 0);
    EXPECT_LT(delivered, 100'000);
    for (int i = 0; i < 20; ++i) EXPECT_FALSE(n.send("WATCHDOG=1"));
    std::vector<std::string> told = n.take_notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(told[0].starts_with("NOTIFY_SOCKET " + path + ": der Dienstverwalter liest nicht"))
        << told[0];
    // Read again, it is heard again.
    EXPECT_EQ(manager.receive(), "WATCHDOG=1");
    EXPECT_TRUE(n.send("STATUS=x"));
    EXPECT_TRUE(n.take_notices().empty());

    const std::string gone = path + "-gone";
    setenv("NOTIFY_SOCKET", gone.c_str(), 1);
    NotifySocket missing = NotifySocket::from_environment();
    EXPECT_FALSE(missing.send("READY=1"));
    EXPECT_FALSE(missing.send("WATCHDOG=1"));
    told = missing.take_notices();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "NOTIFY_SOCKET " + gone +
                           ": das gibt es nicht (sendto: ENOENT); der Dienstverwalter hört nichts "
                           "von zeitfang.");
    unlink(path.c_str());
    unsetenv("NOTIFY_SOCKET");
}

}  // namespace
