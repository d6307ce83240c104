#pragma once
// The service manager's notify protocol: one datagram of "NAME=value" lines to the Unix socket
// named by $NOTIFY_SOCKET (a path, or "@" for the abstract namespace). Written by hand rather
// than through libsystemd: the protocol is one sendto(), stable and documented, and the
// program then needs no library beyond the C and C++ runtimes, starts the same with or without
// a service manager, and is tested against a socket the test binds.
//
// A datagram never waits: the receiver's loop must not stall on a manager that reads nothing.
// A datagram that finds the manager's queue full is dropped. What goes wrong (a variable that
// cannot be used, a socket that is not there, a full queue) is told once, as a line for the log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// $WATCHDOG_USEC is taken from this to this: pings (at half the interval) no more often than
// every 100 ms, and an interval of at most a day.
inline constexpr int64_t watchdog_usec_least = 200'000;
inline constexpr int64_t watchdog_usec_most = 86'400'000'000;

class NotifySocket {
  public:
    // From the environment: inactive without $NOTIFY_SOCKET, or with one that names no socket
    // address. The watchdog's interval is $WATCHDOG_USEC, when $WATCHDOG_PID is unset or names
    // this process, and when it is a number within the bounds above.
    static NotifySocket from_environment();
    ~NotifySocket();
    NotifySocket(NotifySocket&& other) noexcept;
    NotifySocket& operator=(NotifySocket&& other) noexcept;
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool active() const { return fd_ >= 0; }
    // The interval in microseconds the manager expects WATCHDOG=1 within, or empty.
    std::optional<int64_t> watchdog_usec() const { return watchdog_usec_; }
    // One datagram, without waiting; false when it was not delivered.
    bool send(const std::string& message);
    // The lines for the log that have come up since the last call: what the environment named
    // that cannot be used, the first failure to deliver, the first datagram dropped.
    std::vector<std::string> take_notices();

  private:
    NotifySocket() = default;
    int fd_ = -1;
    std::string address_;
    std::optional<int64_t> watchdog_usec_;
    std::vector<std::string> notices_;
    bool failure_told_ = false;
    bool full_told_ = false;
};
