#pragma once
// The service manager's notify protocol: one datagram of "NAME=value" lines to the Unix socket
// named by $NOTIFY_SOCKET (a path, or "@" for the abstract namespace). Written by hand rather
// than through libsystemd: the protocol is one sendto(), stable and documented, and the
// program then needs no library beyond the C and C++ runtimes, starts the same with or without
// a service manager, and is tested against a socket the test binds.
#include <cstdint>
#include <optional>
#include <string>

class NotifySocket {
  public:
    // From the environment: inactive without $NOTIFY_SOCKET. The watchdog's interval is
    // $WATCHDOG_USEC, when $WATCHDOG_PID is unset or names this process.
    static NotifySocket from_environment();
    ~NotifySocket();
    NotifySocket(NotifySocket&& other) noexcept;
    NotifySocket& operator=(NotifySocket&& other) noexcept;
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool active() const { return fd_ >= 0; }
    // The interval in microseconds the manager expects WATCHDOG=1 within, or empty.
    std::optional<int64_t> watchdog_usec() const { return watchdog_usec_; }
    // One datagram; false when it could not be sent (the manager is told nothing more then).
    bool send(const std::string& message);

  private:
    NotifySocket() = default;
    int fd_ = -1;
    std::string address_;
    std::optional<int64_t> watchdog_usec_;
};
