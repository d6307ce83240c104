/*
 * Takes the service manager's settings from the environment once, then sends it datagrams.
 * from_environment() gives either an inactive object, whose send() returns false, or one that owns
 * a descriptor and keeps the address. send() builds the socket address anew for each message, as
 * the socket is never connected. A move leaves -1 behind, so that the descriptor is closed once.
 */
#include "platform/linux/notify_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// The whole text must be a number above zero: "30s", "0" and an overflow (ERANGE) all give
// nothing.
std::optional<int64_t> positive_number(const char* text) {
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v <= 0) return std::nullopt;
    return v;
}

}  // namespace

NotifySocket NotifySocket::from_environment() {
    NotifySocket n;
    const char* address = std::getenv("NOTIFY_SOCKET");
    if (!address || (address[0] != '/' && address[0] != '@')) return n;
    // Keeps a byte free for a path's closing NUL, and the copy in send() within sun_path.
    if (std::strlen(address) >= sizeof(sockaddr_un{}.sun_path)) return n;
    n.address_ = address;
    n.fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const std::optional<int64_t> pid = positive_number(std::getenv("WATCHDOG_PID"));
    if (!pid || *pid == getpid()) n.watchdog_usec_ = positive_number(std::getenv("WATCHDOG_USEC"));
    return n;
}

NotifySocket::~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
}

NotifySocket::NotifySocket(NotifySocket&& other) noexcept
    : fd_(other.fd_), address_(std::move(other.address_)), watchdog_usec_(other.watchdog_usec_) {
    other.fd_ = -1;
}

NotifySocket& NotifySocket::operator=(NotifySocket&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        address_ = std::move(other.address_);
        watchdog_usec_ = other.watchdog_usec_;
        other.fd_ = -1;
    }
    return *this;
}

bool NotifySocket::send(const std::string& message) {
    if (fd_ < 0) return false;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, address_.data(), address_.size());
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
    // The abstract namespace: a leading NUL in place of "@", and no NUL at the end.
    if (to.sun_path[0] == '@') {
        to.sun_path[0] = '\0';
    } else {
        // A path counts its NUL, which the zeroed struct supplies; in an abstract name one more
        // byte would name another socket. With sun_path at offset 2, "/run/x" gives 9 and "@x"
        // gives 4.
        ++length;
    }
    for (;;) {
        const ssize_t n = sendto(fd_, message.data(), message.size(), MSG_NOSIGNAL,
                                 reinterpret_cast<const sockaddr*>(&to), length);
        if (n >= 0) return true;
        if (errno != EINTR) return false;
    }
}
