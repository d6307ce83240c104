// The module on a modem status line of a serial port (DCD, CTS, DSR or RI; USB adapters too):
// the line read with TIOCMGET, the supply on DTR and RTS. The kernel tells a change of the modem
// lines through TIOCMIWAIT, which blocks; a helper thread waits there, notes when it came back
// and wakes the program through an eventfd. Some drivers report RI only as it ends, some no
// change at all; the program's poll pacing notices rises it was not told of and polls then.
#include <fcntl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>

#include "platform/linux/line_source.hpp"

namespace {

int modem_bit(ModemLine line) {
    switch (line) {
        case ModemLine::dcd:
            return TIOCM_CAR;
        case ModemLine::cts:
            return TIOCM_CTS;
        case ModemLine::dsr:
            return TIOCM_DSR;
        case ModemLine::ri:
            return TIOCM_RNG;
    }
    return TIOCM_CAR;
}

class SerialLine final : public LineSource {
  public:
    SerialLine(DeviceCalls& calls, int fd, int bit, bool invert)
        : calls_(calls), fd_(fd), bit_(bit), invert_(invert) {
        wake_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (wake_ < 0) return;
        // The thread takes no signals: the terminal's handlers run in the program's thread.
        sigset_t all, before;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &before);
        pthread_t thread{};
        if (pthread_create(&thread, nullptr, &SerialLine::watch, this) == 0) {
            pthread_detach(thread);
            watching_ = true;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    // The watcher may still be blocked in TIOCMIWAIT, which closing does not end; a line lives
    // until the program ends, so it is never destroyed while the thread runs.
    ~SerialLine() override { release(); }

    uint8_t status() override {
        int lines = 0;
        if (fd_ >= 0 && calls_.ioctl(fd_, TIOCMGET, &lines) == 0) high_ = (lines & bit_) != 0;
        return (high_ != invert_) ? line_ack_bit : 0;
    }

    void supply(uint8_t data) override {
        int both = TIOCM_DTR | TIOCM_RTS;
        if (fd_ >= 0) calls_.ioctl(fd_, data != 0 ? TIOCMBIS : TIOCMBIC, &both);
    }

    void release() override {
        const int fd = fd_;
        if (fd < 0) return;
        fd_ = -1;
        calls_.ioctl(fd, TIOCNXCL, nullptr);
        calls_.close(fd);
    }

    int event_fd() const override { return watching_ ? wake_ : -1; }

    std::optional<int64_t> take_events() override {
        uint64_t count = 0;
        if (::read(wake_, &count, sizeof count) != sizeof count || count == 0) return std::nullopt;
        return changed_ns_.load(std::memory_order_acquire);
    }

  private:
    static void* watch(void* self) {
        auto* line = static_cast<SerialLine*>(self);
        for (;;) {
            const int fd = line->fd_;
            if (fd < 0) return nullptr;
            const int r = line->calls_.ioctl(
                fd, TIOCMIWAIT, reinterpret_cast<void*>(static_cast<uintptr_t>(line->bit_)));
            if (r != 0 && errno == EINTR) continue;
            if (r != 0) return nullptr;  // the driver tells nothing: the line is polled
            line->changed_ns_.store(line_monotonic_ns(), std::memory_order_release);
            const uint64_t one = 1;
            if (::write(line->wake_, &one, sizeof one) < 0) return nullptr;
        }
    }

    DeviceCalls& calls_;
    std::atomic<int> fd_;
    int bit_;
    bool invert_;
    bool high_ = false;
    int wake_ = -1;
    bool watching_ = false;
    std::atomic<int64_t> changed_ns_{0};
};

}  // namespace

std::unique_ptr<LineSource> open_serial_line(const LineSpec& spec, DeviceCalls& calls,
                                             std::string& refusal) {
    // O_NONBLOCK: without it, opening waits for DCD when the port does not ignore it (CLOCAL).
    const int fd = calls.open(spec.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        refusal = line_refusal_text(spec, "open", errno);
        return nullptr;
    }
    int lines = 0;
    if (calls.ioctl(fd, TIOCMGET, &lines) != 0) {
        refusal = line_refusal_text(spec, "TIOCMGET", errno);
        calls.close(fd);
        return nullptr;
    }
    // No other program may open the port while the module hangs on it (root still can).
    calls.ioctl(fd, TIOCEXCL, nullptr);
    return std::make_unique<SerialLine>(calls, fd, modem_bit(spec.modem), spec.invert);
}
