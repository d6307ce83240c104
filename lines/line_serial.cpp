// The module on a modem status line of a serial port (DCD, CTS, DSR or RI; USB adapters too):
// the line read with TIOCMGET, the supply on DTR and RTS. The kernel tells a change of the modem
// lines through TIOCMIWAIT, which blocks and has no time limit of its own: the program waits
// there itself, with a timer signal to end the wait at its limit, so that a change wakes it at
// once, without a second thread to hand the news on (that hand-over would double the delay
// from the edge to the read). What else must end the wait (a key) ends it through
// interrupt_wait(). Some drivers report RI only as it ends, some no change at all; the
// program's poll pacing notices changes it was not told of and polls.
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>

#include "calendar/monotonic_clock.hpp"
#include "lines/line_source.hpp"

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

namespace {

// The kernel's count of changes of that line (TIOCGICOUNT), or -1 where the driver keeps none.
long change_count(DeviceCalls& calls, int fd, int bit) {
    serial_icounter_struct counts{};
    if (calls.ioctl(fd, TIOCGICOUNT, &counts) != 0) return -1;
    switch (bit) {
        case TIOCM_CAR:
            return counts.dcd;
        case TIOCM_CTS:
            return counts.cts;
        case TIOCM_DSR:
            return counts.dsr;
        default:
            return counts.rng;
    }
}

// The signal that ends a wait in TIOCMIWAIT at its limit, or when interrupt_wait() asks. Its
// handler does nothing: the signal only makes the ioctl return (EINTR, as it is installed
// without SA_RESTART).
const int wait_signal = SIGRTMIN + 3;
void on_wait_limit(int) {}

class SerialLine final : public LineSource {
  public:
    SerialLine(DeviceCalls& calls, int fd, int bit, bool invert)
        : calls_(calls), fd_(fd), bit_(bit), invert_(invert) {
        struct sigaction a {};
        a.sa_handler = &on_wait_limit;
        sigemptyset(&a.sa_mask);
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = wait_signal;
        reporting_ = sigaction(wait_signal, &a, nullptr) == 0 &&
                     timer_create(CLOCK_MONOTONIC, &ev, &timer_) == 0;
        changes_ = change_count(calls_, fd_, bit_);
    }
    ~SerialLine() override { release(); }

    uint8_t status() override {
        int lines = 0;
        if (fd_ >= 0 && calls_.ioctl(fd_, TIOCMGET, &lines) == 0) high_ = (lines & bit_) != 0;
        return (high_ != invert_) ? lpt_status_ack : 0;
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

    bool waits_for_reports() const override { return reporting_; }

    std::optional<int64_t> wait_for_report(int64_t timeout_ns) override {
        if (!reporting_ || fd_ < 0) return std::nullopt;
        waiting_thread_.store(static_cast<pid_t>(syscall(SYS_gettid)));
        // TIOCMIWAIT waits for a change after the call: one that came since the last wait
        // returned (while the program read the line and the keyboard) shows in the counts.
        if (changes_ >= 0) {
            const long now_changes = change_count(calls_, fd_, bit_);
            if (now_changes != changes_) {
                changes_ = now_changes;
                return monotonic_ns();
            }
        }
        if (timeout_ns <= 0) return std::nullopt;  // only a look at the counts
        itimerspec limit{};
        limit.it_value.tv_sec = static_cast<time_t>(timeout_ns / 1'000'000'000);
        limit.it_value.tv_nsec = static_cast<long>(timeout_ns % 1'000'000'000);
        timer_settime(timer_, 0, &limit, nullptr);
        // TIOCMIWAIT takes its mask as the argument itself, not through a pointer.
        // NOLINTNEXTLINE(performance-no-int-to-ptr)
        void* mask = reinterpret_cast<void*>(static_cast<uintptr_t>(bit_));
        const int r = calls_.ioctl(fd_, TIOCMIWAIT, mask);
        const int error = errno;
        waiting_thread_.store(0);
        const int64_t now = monotonic_ns();
        const itimerspec off{};
        timer_settime(timer_, 0, &off, nullptr);
        if (changes_ >= 0) changes_ = change_count(calls_, fd_, bit_);
        if (r == 0) return now;
        // Anything but the limit's signal: the driver tells nothing, and the line is polled.
        if (error != EINTR) reporting_ = false;
        return std::nullopt;
    }

    void interrupt_wait() override {
        const pid_t thread = waiting_thread_.load();
        if (thread > 0) syscall(SYS_tgkill, getpid(), thread, wait_signal);
    }

  private:
    DeviceCalls& calls_;
    int fd_;
    int bit_;
    bool invert_;
    bool high_ = false;
    bool reporting_ = false;
    timer_t timer_{};
    long changes_ = -1;  // the kernel's count of the line's changes at the last look
    std::atomic<pid_t> waiting_thread_{0};  // the thread in TIOCMIWAIT, while it is
};

}  // namespace

Result<std::unique_ptr<LineSource>> open_serial_line(const LineSpec& spec, DeviceCalls& calls) {
    // O_NONBLOCK: without it, opening waits for DCD when the port does not ignore it (CLOCAL).
    const int fd = calls.open(spec.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return refused(line_refusal_text(spec, "open", errno));
    int lines = 0;
    if (calls.ioctl(fd, TIOCMGET, &lines) != 0) {
        Refusal refusal = refused(line_refusal_text(spec, "TIOCMGET", errno));
        calls.close(fd);
        return refusal;
    }
    // No other program may open the port while the module hangs on it (root still can).
    calls.ioctl(fd, TIOCEXCL, nullptr);
    return std::make_unique<SerialLine>(calls, fd, modem_bit(spec.modem), spec.invert);
}
