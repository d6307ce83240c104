// The module on a GPIO line through the kernel's GPIO character device, its v2 interface: the
// line requested as an input with edge detection on both edges, its level read with
// GPIO_V2_LINE_GET_VALUES_IOCTL, and the edges the kernel reports, each with the kernel's own
// timestamp (CLOCK_MONOTONIC), taken as the instant a pulse began. A chip that cannot detect
// edges gives the line without them; then it is polled.
#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "lines/line_source.hpp"

namespace {

class GpioLine final : public LineSource {
  public:
    GpioLine(DeviceCalls& calls, int fd, bool invert, bool edges)
        : calls_(calls), fd_(fd), invert_(invert), edges_(edges) {}
    ~GpioLine() override { release(); }

    uint8_t status() override {
        gpio_v2_line_values values{};
        values.mask = 1;
        if (fd_ >= 0 && calls_.ioctl(fd_, GPIO_V2_LINE_GET_VALUES_IOCTL, &values) == 0) {
            high_ = (values.bits & 1) != 0;
        }
        return (high_ != invert_) ? lpt_status_ack : 0;
    }

    void supply(uint8_t /*data*/) override {}  // a GPIO module has its own supply pin

    void release() override {
        const int fd = fd_;
        if (fd < 0) return;
        fd_ = -1;
        calls_.close(fd);
    }

    int event_fd() const override { return edges_ ? fd_ : -1; }

    std::optional<int64_t> take_events() override {
        std::optional<int64_t> rise;
        gpio_v2_line_event events[16];
        for (;;) {
            const ssize_t n = calls_.read(fd_, events, sizeof events);
            if (n < 0 && errno == EINTR) continue;
            if (n < static_cast<ssize_t>(sizeof events[0])) break;
            for (size_t i = 0; i < static_cast<size_t>(n) / sizeof events[0]; ++i) {
                const bool rising = events[i].id == GPIO_V2_LINE_EVENT_RISING_EDGE;
                if (rising != invert_) rise = static_cast<int64_t>(events[i].timestamp_ns);
            }
            if (static_cast<size_t>(n) < sizeof events) break;
        }
        return rise;
    }

  private:
    DeviceCalls& calls_;
    int fd_;
    bool invert_;
    bool edges_;
    bool high_ = false;
};

}  // namespace

Result<std::unique_ptr<LineSource>> open_gpio_line(const LineSpec& spec, DeviceCalls& calls) {
    const int chip = calls.open(spec.path.c_str(), O_RDWR | O_CLOEXEC);
    if (chip < 0) return refused(line_refusal_text(spec, "open", errno));
    gpiochip_info info{};
    if (calls.ioctl(chip, GPIO_GET_CHIPINFO_IOCTL, &info) != 0) {
        Refusal refusal = refused(line_refusal_text(spec, "GPIO_GET_CHIPINFO_IOCTL", errno));
        calls.close(chip);
        return refusal;
    }
    if (spec.offset >= info.lines) {
        const std::string name(info.name, strnlen(info.name, sizeof info.name));
        calls.close(chip);
        return refused("der Chip " + name + " hat " +
                       (info.lines == 0 ? std::string("keine Leitungen")
                                        : std::to_string(info.lines) + " Leitungen, 0 bis " +
                                              std::to_string(info.lines - 1)));
    }
    gpio_v2_line_request request{};
    request.offsets[0] = spec.offset;
    request.num_lines = 1;
    std::strncpy(request.consumer, "zeitfang", sizeof request.consumer - 1);
    // The bias the source asks for; a chip that cannot set one takes the line as it is (the
    // kernel passes over a bias the driver does not know).
    uint64_t bias = 0;
    switch (spec.bias) {
        case LineBias::pull_up:
            bias = GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
            break;
        case LineBias::pull_down:
            bias = GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
            break;
        case LineBias::disabled:
            bias = GPIO_V2_LINE_FLAG_BIAS_DISABLED;
            break;
        case LineBias::as_is:
            break;
    }
    request.config.flags = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_EDGE_RISING |
                           GPIO_V2_LINE_FLAG_EDGE_FALLING | bias;
    bool edges = true;
    int result = calls.ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request);
    // No interrupt behind this line (kernels answer ENODEV, ENXIO, EIO or ENOTSUP, by driver):
    // take it without edges, and poll it.
    if (result != 0 && (errno == ENODEV || errno == ENXIO || errno == EIO || errno == ENOTSUP)) {
        request.config.flags = GPIO_V2_LINE_FLAG_INPUT | bias;
        edges = false;
        result = calls.ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request);
    }
    if (result != 0) {
        const int error = errno;
        calls.close(chip);
        if (error == EBUSY) {
            return refused("die Leitung " + std::to_string(spec.offset) +
                           " ist belegt: ein anderes Programm oder ein Treiber hat sie "
                           "(GPIO_V2_GET_LINE_IOCTL: EBUSY)");
        }
        return refused(line_refusal_text(spec, "GPIO_V2_GET_LINE_IOCTL", error));
    }
    calls.close(chip);  // the line's own descriptor stays valid without the chip's
    int one = 1;
    calls.ioctl(request.fd, FIONBIO, &one);  // events are taken only as far as they are there
    return std::make_unique<GpioLine>(calls, request.fd, spec.invert, edges);
}
