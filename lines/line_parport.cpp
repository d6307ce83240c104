// The module on a parallel port through the kernel's ppdev driver: the port claimed for this
// program alone, the status register read with PPRSTATUS, the data register written with PPWDATA.
// The ACK input is also the port's interrupt line: where the port has an interrupt, it is enabled
// (bit 4 of the control register, and that bit alone) so that ppdev wakes the program at a rise
// instead of its polling; where it has none, nothing is ever reported and the line is polled.
#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "calendar/monotonic_clock.hpp"
#include "lines/line_source.hpp"

namespace {

class ParportLine final : public LineSource {
  public:
    ParportLine(DeviceCalls& calls, int fd, bool invert, bool interrupt)
        : calls_(calls), fd_(fd), invert_(invert), interrupt_(interrupt) {}
    ~ParportLine() override { release(); }

    uint8_t status() override {
        unsigned char value = 0;
        if (fd_ >= 0 && calls_.ioctl(fd_, PPRSTATUS, &value) == 0) last_ = value;
        return invert_ ? static_cast<uint8_t>(last_ ^ lpt_status_ack) : last_;
    }

    void supply(uint8_t data) override {
        unsigned char value = data;
        if (fd_ >= 0) calls_.ioctl(fd_, PPWDATA, &value);
    }

    void release() override {
        const int fd = fd_;
        if (fd < 0) return;
        fd_ = -1;
        if (interrupt_) {
            ppdev_frob_struct off{lpt_control_irq_enable, 0};
            calls_.ioctl(fd, PPFCONTROL, &off);
        }
        calls_.ioctl(fd, PPRELEASE, nullptr);
        calls_.close(fd);
    }

    int event_fd() const override { return interrupt_ ? fd_ : -1; }

    std::optional<int64_t> take_events() override {
        int count = 0;
        if (fd_ < 0 || calls_.ioctl(fd_, PPCLRIRQ, &count) != 0 || count == 0) return std::nullopt;
        // The interrupt carries no time of its own: it is now, give or take the wake-up.
        return monotonic_ns();
    }

  private:
    DeviceCalls& calls_;
    int fd_;
    bool invert_;
    bool interrupt_;
    uint8_t last_ = 0;
};

}  // namespace

Result<std::unique_ptr<LineSource>> open_parport_line(const LineSpec& spec, DeviceCalls& calls) {
    const int fd = calls.open(spec.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return refused(line_refusal_text(spec, "open", errno));
    auto fail = [&](const char* call) {
        Refusal refusal = refused(line_refusal_text(spec, call, errno));
        calls.close(fd);
        return refusal;
    };
    // Exclusive: a printer driver or another program sharing the port would clock its own
    // bytes onto the data lines that feed the module.
    if (calls.ioctl(fd, PPEXCL, nullptr) != 0) return fail("PPEXCL");
    if (calls.ioctl(fd, PPCLAIM, nullptr) != 0) return fail("PPCLAIM");
    unsigned char probe = 0;
    if (calls.ioctl(fd, PPRSTATUS, &probe) != 0) {
        const int error = errno;
        calls.ioctl(fd, PPRELEASE, nullptr);
        errno = error;
        return fail("PPRSTATUS");
    }
    ppdev_frob_struct on{lpt_control_irq_enable, lpt_control_irq_enable};
    const bool interrupt = calls.ioctl(fd, PPFCONTROL, &on) == 0;
    int stale = 0;
    if (interrupt) calls.ioctl(fd, PPCLRIRQ, &stale);
    return std::make_unique<ParportLine>(calls, fd, spec.invert, interrupt);
}
