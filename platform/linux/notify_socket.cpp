/*
 * Turns the service manager's environment variables into a datagram socket and a watchdog
 * interval, then sends messages over it. from_environment() sets fd_ only after the address has
 * passed its checks, so an open descriptor vouches for an address that send() can copy as it
 * stands. Problems never stop the caller: they gather as lines in notices_, which take_notices()
 * hands over. The descriptor has one owner at a time, and the move operations pass it on.
 */
#include "platform/linux/notify_socket.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "textkit/errno_text.hpp"

namespace {

// Empty unless the whole text is a decimal number above zero: "30s" stops at the "s", "0" and "-5"
// are too small, and an overflow shows only in errno, which strtoll leaves alone on success and
// which is therefore cleared first.
std::optional<int64_t> positive_number(const char* text) {
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v <= 0) return std::nullopt;
    return v;
}

constexpr const char* no_messages = "der Dienstverwalter hört nichts von zeitfang";

}  // namespace

NotifySocket NotifySocket::from_environment() {
    NotifySocket n;
    const char* address = std::getenv("NOTIFY_SOCKET");
    if (!address) return n;
    const std::string named = std::string("NOTIFY_SOCKET ") + address + ": ";
    if (address[0] != '/' && address[0] != '@') {
        n.notices_.push_back(named + "weder ein absoluter Pfad noch @NAME; " + no_messages + ".");
        return n;
    }
    // One byte stays free for the NUL that ends a path: with Linux's 108-byte sun_path, 107
    // characters are the longest taken.
    if (std::strlen(address) >= sizeof(sockaddr_un{}.sun_path)) {
        n.notices_.push_back(named + "länger als " +
                             std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) +
                             " Zeichen, die eine Socketadresse fasst; " + no_messages + ".");
        return n;
    }
    n.address_ = address;
    n.fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (n.fd_ < 0) {
        n.notices_.push_back(named + "socket: " + errno_words(errno) + " (" + errno_name(errno) +
                             "); " + no_messages + ".");
        return n;
    }
    const std::optional<int64_t> pid = positive_number(std::getenv("WATCHDOG_PID"));
    const char* usec = std::getenv("WATCHDOG_USEC");
    // An interval meant for another process is passed over without a notice.
    if (usec && (!pid || *pid == getpid())) {
        const std::optional<int64_t> v = positive_number(usec);
        if (v && *v >= watchdog_usec_least && *v <= watchdog_usec_most) {
            n.watchdog_usec_ = v;
        } else {
            n.notices_.push_back(std::string("WATCHDOG_USEC ") + usec + ": keine Zahl von " +
                                 std::to_string(watchdog_usec_least) + " bis " +
                                 std::to_string(watchdog_usec_most) +
                                 " (Mikrosekunden); ohne Watchdog.");
        }
    }
    return n;
}

NotifySocket::~NotifySocket() {
    if (fd_ >= 0) ::close(fd_);
}

NotifySocket::NotifySocket(NotifySocket&& other) noexcept
    : fd_(other.fd_),
      address_(std::move(other.address_)),
      watchdog_usec_(other.watchdog_usec_),
      notices_(std::move(other.notices_)),
      failure_told_(other.failure_told_),
      full_told_(other.full_told_) {
    // The source's destructor must not close the descriptor that now belongs here.
    other.fd_ = -1;
}

NotifySocket& NotifySocket::operator=(NotifySocket&& other) noexcept {
    // Without this test a move onto itself would close the socket and lose it.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        address_ = std::move(other.address_);
        watchdog_usec_ = other.watchdog_usec_;
        notices_ = std::move(other.notices_);
        failure_told_ = other.failure_told_;
        full_told_ = other.full_told_;
        other.fd_ = -1;
    }
    return *this;
}

bool NotifySocket::send(const std::string& message) {
    if (fd_ < 0) return false;
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    std::memcpy(to.sun_path, address_.data(), address_.size());
    // The length counts only the bytes in use: "/run/x" gives 2 + 6 and one more for its NUL, so
    // 9; "@x" gives 2 + 2 = 4, since in an abstract name every counted byte is part of the name.
    socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address_.size());
    // The abstract namespace: a leading NUL in place of "@", and no NUL at the end.
    if (to.sun_path[0] == '@') {
        to.sun_path[0] = '\0';
    } else {
        ++length;
    }
    for (;;) {
        const ssize_t n = sendto(fd_, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
                                 reinterpret_cast<const sockaddr*>(&to), length);
        if (n >= 0) return true;
        if (errno == EINTR) continue;
        // Kept at once, as building the strings below may change errno.
        const int error = errno;
        const std::string named = "NOTIFY_SOCKET " + address_ + ": ";
        if (error == EAGAIN || error == EWOULDBLOCK) {
            if (!full_told_) {
                full_told_ = true;
                notices_.push_back(named +
                                   "der Dienstverwalter liest nicht mit, seine Warteschlange ist "
                                   "voll; Meldungen an ihn fallen weg, solange sie voll ist.");
            }
        } else if (!failure_told_) {
            // A full queue and other failures have separate flags, so having told one does not
            // silence the other.
            failure_told_ = true;
            notices_.push_back(named + errno_words(error) + " (sendto: " + errno_name(error) +
                               "); " + no_messages + ".");
        }
        return false;
    }
}

std::vector<std::string> NotifySocket::take_notices() {
    std::vector<std::string> taken;
    // The swap leaves notices_ empty, so each line is handed out once.
    taken.swap(notices_);
    return taken;
}
