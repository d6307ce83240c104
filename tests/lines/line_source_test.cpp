// The line sources against a stand-in for each device, behind the device seam: what the receiver
// reads on its status register, what reaches the device when it writes its data register, and
// what is given back at the end.
#include "lines/line_source.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/gpio.h>
#include <linux/ppdev.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "calendar/monotonic_clock.hpp"
#include "lineplayer/stand_in_device.hpp"

namespace {

// The stand-in reads its clock through a plain function, as the preloaded shim does, so the
// test's clock that the function reads has to outlive every call.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables): read by a plain function
std::atomic<int64_t> fake_now{0};
int64_t now_ns() {
    return fake_now.load();
}
// A wait of the device on the test's clock, which moves only when the test moves it: it ends
// only at a signal (a serial line's report thread is stopped so).
int sleep_on_fake_clock(int64_t /*t_ns*/) {
    pause();
    return EINTR;
}

// The seam with the stand-in behind it; every call that changes the device is noted, with the
// byte or bits it carried.
class StandInCalls final : public DeviceCalls {
  public:
    explicit StandInCalls(StandInSetup setup, int64_t (*now)() = &now_ns,
                          StandInSleep sleep = &sleep_on_fake_clock)
        : device_(std::move(setup), kernel_device_calls(), now, sleep) {}
    int open(const char* path, int flags) override {
        if (!device_.stands_in_for(path)) {
            errno = ENOENT;
            return -1;
        }
        const int fd = device_.open(path, flags);
        if (fd >= 0) ++opened;
        return fd;
    }
    int ioctl(int fd, unsigned long request, void* arg) override {
        const int r = device_.ioctl(fd, request, arg);
        if (request == PPWDATA)
            note("PPWDATA " + std::to_string(*static_cast<unsigned char*>(arg)));
        if (request == PPRELEASE) note("PPRELEASE");
        if (request == PPFCONTROL) {
            note("PPFCONTROL " + std::to_string(static_cast<ppdev_frob_struct*>(arg)->val));
        }
        if (request == TIOCMBIS || request == TIOCMBIC) {
            const int bits = *static_cast<int*>(arg);
            note(std::string(request == TIOCMBIS ? "set" : "clear") +
                 ((bits & TIOCM_DTR) ? " DTR" : "") + ((bits & TIOCM_RTS) ? " RTS" : ""));
        }
        if (request == TIOCNXCL) note("TIOCNXCL");
        if (request == GPIO_V2_GET_LINE_IOCTL && r == 0) {
            const uint64_t flags = static_cast<gpio_v2_line_request*>(arg)->config.flags;
            note(std::string("line") +
                 ((flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) ? " pull-up" : "") +
                 ((flags & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN) ? " pull-down" : "") +
                 ((flags & GPIO_V2_LINE_FLAG_BIAS_DISABLED) ? " bias-disabled" : ""));
        }
        return r;
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        return device_.read(fd, buffer, size);
    }
    int close(int fd) override {
        note("close");
        return device_.close(fd);
    }
    std::vector<std::string> calls;
    int opened = 0;

  private:
    void note(const std::string& what) { calls.push_back(what); }
    StandInDevice device_;
};

// One pulse on the line: high from 1 s to 1.2 s.
StandInSetup one_pulse(LineKind kind, const std::string& path) {
    StandInSetup setup;
    setup.kind = kind;
    setup.path = path;
    setup.modem_bit = TIOCM_CAR;
    setup.line.edges = {{1'000'000, true}, {1'200'000, false}};
    return setup;
}

LineSpec spec_of(const std::string& text) {
    const Result<LineSpec> spec = parse_line_spec(text);
    EXPECT_TRUE(spec) << text << ": " << spec.refusal();
    return spec ? *spec : LineSpec{};
}

struct MappingCase {
    const char* source;
    LineKind kind;
    int modem_bit;
    uint8_t low;   // the status byte while the module gives no pulse
    uint8_t high;  // ... and during a pulse
};

TEST(LineSource, TheLineIsBit6OfTheStatusRegister) {
    const MappingCase cases[] = {
        // The port's other status bits pass as they are.
        {"/dev/parport0", LineKind::parport, 0, 0x97, 0xD7},
        {"/dev/parport0:invert", LineKind::parport, 0, 0xD7, 0x97},
        {"/dev/ttyS0:DCD", LineKind::serial, TIOCM_CAR, 0x00, 0x40},
        {"/dev/ttyS0:cts", LineKind::serial, TIOCM_CTS, 0x00, 0x40},
        {"/dev/ttyS0:DSR", LineKind::serial, TIOCM_DSR, 0x00, 0x40},
        {"/dev/ttyS0:RI", LineKind::serial, TIOCM_RNG, 0x00, 0x40},
        {"/dev/ttyS0:DCD:invert", LineKind::serial, TIOCM_CAR, 0x40, 0x00},
        {"/dev/gpiochip0:17", LineKind::gpio, 0, 0x00, 0x40},
        {"/dev/gpiochip0:17:invert", LineKind::gpio, 0, 0x40, 0x00},
    };
    for (const MappingCase& c : cases) {
        const LineSpec spec = spec_of(c.source);
        StandInSetup setup = one_pulse(c.kind, spec.path);
        setup.modem_bit = c.modem_bit;
        StandInCalls calls(setup);  // the device's line is high from 1 s to 1.2 s
        fake_now = 0;
        Result<std::unique_ptr<LineSource>> opening = open_line_source(spec, calls);
        ASSERT_TRUE(opening) << c.source << ": " << opening.refusal();
        const std::unique_ptr<LineSource> source = std::move(*opening);
        fake_now = 500'000'000;
        EXPECT_EQ(source->status(), c.low) << c.source << " before the pulse";
        fake_now = 1'100'000'000;
        EXPECT_EQ(source->status(), c.high) << c.source << " during the pulse";
        fake_now = 1'300'000'000;
        EXPECT_EQ(source->status(), c.low) << c.source << " after the pulse";
    }
}

TEST(LineSource, DataWritesAreTheSupplyAndEveryWayOutGivesTheDeviceBack) {
    struct Case {
        const char* source;
        LineKind kind;
        std::vector<std::string> calls;  // after FFh, then 00h, then the release
    };
    const Case cases[] = {
        {"/dev/parport0",
         LineKind::parport,
         {"PPWDATA 255", "PPWDATA 0", "PPFCONTROL 0", "PPRELEASE", "close"}},
        {"/dev/ttyUSB0:DCD",
         LineKind::serial,
         {"set DTR RTS", "clear DTR RTS", "TIOCNXCL", "close"}},
        {"/dev/gpiochip1:4", LineKind::gpio, {"close"}},
    };
    for (const Case& c : cases) {
        const LineSpec spec = spec_of(c.source);
        StandInCalls calls(one_pulse(c.kind, spec.path));
        Result<std::unique_ptr<LineSource>> opening = open_line_source(spec, calls);
        ASSERT_TRUE(opening) << c.source << ": " << opening.refusal();
        std::unique_ptr<LineSource> source = std::move(*opening);
        calls.calls.clear();
        source->supply(0xFF);
        source->supply(0x00);
        source->release();
        source->release();  // a second way out finds nothing left to give back
        source.reset();
        EXPECT_EQ(calls.calls, c.calls) << c.source;
    }
}

// An open-collector module needs the line pulled up: the chip's own bias, asked for with the
// line, in either order with :invert; the stand-in takes the flags as the kernel checks them.
TEST(LineSource, AGpioLineIsRequestedWithTheBiasItsSourceNames) {
    const struct {
        const char* source;
        const char* request;
        uint8_t high;  // the status byte during the pulse (:invert reads it the other way)
    } cases[] = {
        {"/dev/gpiochip0:17", "line", 0x40},
        {"/dev/gpiochip0:17:pull-up", "line pull-up", 0x40},
        {"/dev/gpiochip0:17:PULL-DOWN:invert", "line pull-down", 0x00},
        {"/dev/gpiochip0:17:invert:bias-disabled", "line bias-disabled", 0x00},
    };
    for (const auto& c : cases) {
        const LineSpec spec = spec_of(c.source);
        StandInCalls calls(one_pulse(LineKind::gpio, spec.path));
        fake_now = 0;
        Result<std::unique_ptr<LineSource>> opening = open_line_source(spec, calls);
        ASSERT_TRUE(opening) << c.source << ": " << opening.refusal();
        ASSERT_FALSE(calls.calls.empty());
        EXPECT_EQ(calls.calls.front(), c.request) << c.source;
        fake_now = 1'100'000'000;
        EXPECT_EQ((*opening)->status(), c.high) << c.source;
    }
    // Two biases at once, or a flag the kernel does not know, are refused (EINVAL) by the
    // stand-in as by the kernel.
    for (const uint64_t flags :
         {uint64_t{GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN},
          uint64_t{1} << 40}) {
        StandInCalls calls(one_pulse(LineKind::gpio, "/dev/gpiochip0"));
        const int chip = calls.open("/dev/gpiochip0", O_RDWR);
        ASSERT_GE(chip, 0);
        gpio_v2_line_request request{};
        request.num_lines = 1;
        request.offsets[0] = 17;
        request.config.flags = GPIO_V2_LINE_FLAG_INPUT | flags;
        errno = 0;
        EXPECT_EQ(calls.ioctl(chip, GPIO_V2_GET_LINE_IOCTL, &request), -1);
        EXPECT_EQ(errno, EINVAL);
        calls.close(chip);
    }
}

TEST(LineSource, EdgeReportsCarryTheInstantThePulseBegan) {
    for (const char* text : {"/dev/gpiochip0:3", "/dev/gpiochip0:3:invert"}) {
        const LineSpec spec = spec_of(text);
        StandInSetup setup = one_pulse(LineKind::gpio, spec.path);
        setup.invert = spec.invert;
        StandInCalls calls(setup);
        fake_now = 0;
        Result<std::unique_ptr<LineSource>> opening = open_line_source(spec, calls);
        ASSERT_TRUE(opening);
        const std::unique_ptr<LineSource> line = std::move(*opening);
        ASSERT_GE(line->event_fd(), 0);
        fake_now = 1'000'300'000;  // the program looks 0.3 ms after the rise
        EXPECT_EQ(line->take_events(), 1'000'000'000) << text;
        fake_now = 1'500'000'000;  // only the end of the pulse since: no rise
        EXPECT_EQ(line->take_events(), std::nullopt) << text;
    }
}

// On the machine's own clock: the line rises 30 ms after the opening and falls 30 ms later.
TEST(LineSource, ADeviceThatReportsWakesTheProgramAndOneThatCannotIsPolled) {
    enum class Way { event_fd, own_wait, polled };
    struct Case {
        const char* source;
        LineKind kind;
        bool silent;  // no interrupt, no TIOCMIWAIT
        Way way;
        bool exact;  // the report carries the edge's own instant (the kernel's timestamp)
    };
    const Case cases[] = {
        {"/dev/parport0", LineKind::parport, false, Way::event_fd, false},
        {"/dev/ttyS0:DCD", LineKind::serial, false, Way::own_wait, false},
        {"/dev/gpiochip0:17", LineKind::gpio, false, Way::event_fd, true},
        // The kernel answers an edge request on a line without an interrupt with ENODEV.
        {"/dev/gpiochip0:17", LineKind::gpio, true, Way::polled, false},
        // A driver without modem-line reports answers the first wait with an error.
        {"/dev/ttyS0:DCD", LineKind::serial, true, Way::polled, false},
    };
    constexpr int64_t ms = 1'000'000;
    for (const Case& c : cases) {
        const LineSpec spec = spec_of(c.source);
        StandInSetup setup;
        setup.kind = c.kind;
        setup.path = spec.path;
        setup.modem_bit = TIOCM_CAR;
        setup.silent = c.silent;
        setup.line.edges = {{30'000, true}, {60'000, false}};
        setup.start_ns = monotonic_ns();
        StandInCalls calls(setup, &monotonic_ns, &stand_in_sleep_monotonic);
        Result<std::unique_ptr<LineSource>> opening = open_line_source(spec, calls);
        ASSERT_TRUE(opening) << c.source << ": " << opening.refusal();
        LineSource& line = **opening;
        std::optional<int64_t> at;
        switch (c.way) {
            case Way::event_fd: {
                ASSERT_GE(line.event_fd(), 0) << c.source;
                pollfd p{line.event_fd(), POLLIN, 0};
                ASSERT_EQ(poll(&p, 1, 2000), 1) << c.source << ": no report within 2 s";
                at = line.take_events();
                break;
            }
            case Way::own_wait:
                ASSERT_TRUE(line.waits_for_reports()) << c.source;
                at = line.wait_for_report(2'000 * ms);
                // The fall comes while nothing waits: a look without waiting finds it, once.
                while (monotonic_ns() < setup.start_ns + 70 * ms) usleep(1000);
                EXPECT_GE(line.wait_for_report(0).value_or(0), setup.start_ns + 60 * ms);
                EXPECT_EQ(line.wait_for_report(0), std::nullopt);
                break;
            case Way::polled:
                if (line.waits_for_reports()) {
                    EXPECT_EQ(line.wait_for_report(2'000 * ms), std::nullopt) << c.source;
                }
                EXPECT_FALSE(line.waits_for_reports()) << c.source;
                EXPECT_EQ(line.event_fd(), -1) << c.source;
                while (monotonic_ns() < setup.start_ns + 40 * ms) usleep(1000);
                EXPECT_EQ(line.status() & lpt_status_ack, lpt_status_ack) << c.source;
                continue;
        }
        ASSERT_TRUE(at) << c.source;
        if (c.exact) {
            EXPECT_EQ(*at, setup.start_ns + 30 * ms) << c.source;
        } else {
            EXPECT_GE(*at, setup.start_ns + 30 * ms) << c.source;
        }
    }
}

// A key must end the wait in TIOCMIWAIT at once, though the line does not change for a minute.
TEST(LineSource, AWaitOfTheSerialLineEndsWhenAnotherThreadAsks) {
    const LineSpec spec = spec_of("/dev/ttyS0:DCD");
    StandInSetup setup = one_pulse(LineKind::serial, spec.path);
    setup.line.edges = {{60'000'000, true}};
    setup.start_ns = monotonic_ns();
    StandInCalls calls(setup, &monotonic_ns, &stand_in_sleep_monotonic);
    Result<std::unique_ptr<LineSource>> opening = open_line_source(spec, calls);
    ASSERT_TRUE(opening) << opening.refusal();
    LineSource& line = **opening;
    std::atomic<bool> ended{false};
    std::thread key([&line, &ended] {
        // Asked again until the wait is over, as the program's key watch does.
        while (!ended.load()) {
            usleep(50'000);
            line.interrupt_wait();
        }
    });
    const int64_t began = monotonic_ns();
    EXPECT_EQ(line.wait_for_report(10'000'000'000), std::nullopt);
    ended.store(true);
    key.join();
    EXPECT_LT(monotonic_ns() - began, 5'000'000'000) << "the wait ran on";
    EXPECT_TRUE(line.waits_for_reports());  // still reporting: the wait just ended
}

TEST(LineSource, RefusalsNameTheReason) {
    struct Case {
        const char* source;
        LineKind kind;
        bool busy, denied;
        uint32_t lines;
        const char* refusal;
    };
    const Case cases[] = {
        {"/dev/parport0", LineKind::parport, true, false, 32,
         "belegt: ein anderes Programm oder ein Treiber hat das Gerät (PPCLAIM: EBUSY)"},
        {"/dev/parport0", LineKind::parport, false, true, 32,
         "keine Berechtigung; Zugriff gibt die Gruppe lp (Mitglied werden, dann neu anmelden) "
         "(open: EACCES)"},
        {"/dev/ttyS0:DCD", LineKind::serial, true, false, 32,
         "belegt: ein anderes Programm oder ein Treiber hat das Gerät (open: EBUSY)"},
        // ppdev answers EINVAL to anything but its claim while the port is not claimed.
        {"/dev/ttyS0:DCD", LineKind::parport, false, false, 32,
         "keine serielle Schnittstelle mit Modemleitungen (TIOCMGET: EINVAL)"},
        {"/dev/ttyS0", LineKind::serial, false, false, 32,
         "kein Parallelport (ppdev); eine serielle Schnittstelle wird als PFAD:DCD, CTS, DSR "
         "oder RI angegeben, eine GPIO-Leitung als PFAD:NUMMER (PPEXCL: ENOTTY)"},
        {"/dev/gpiochip0:8", LineKind::gpio, false, false, 8,
         "der Chip gpiochip0 hat 8 Leitungen, 0 bis 7"},
        {"/dev/gpiochip0:2", LineKind::gpio, true, false, 8,
         "die Leitung 2 ist belegt: ein anderes Programm oder ein Treiber hat sie "
         "(GPIO_V2_GET_LINE_IOCTL: EBUSY)"},
        {"/dev/gpiochip0:2", LineKind::gpio, false, true, 8,
         "keine Berechtigung; Zugriff gibt die Gruppe gpio (Mitglied werden, dann neu anmelden) "
         "(open: EACCES)"},
        {"/dev/gpiochip0:2", LineKind::serial, false, false, 8,
         "kein GPIO-Chip (GPIO_GET_CHIPINFO_IOCTL: ENOTTY)"},
    };
    for (const Case& c : cases) {
        const LineSpec spec = spec_of(c.source);
        StandInSetup setup = one_pulse(c.kind, spec.path);
        setup.busy = c.busy;
        setup.denied = c.denied;
        setup.gpio_lines = c.lines;
        StandInCalls calls(setup);
        const Result<std::unique_ptr<LineSource>> opening = open_line_source(spec, calls);
        EXPECT_FALSE(opening) << c.source;
        EXPECT_EQ(opening.refusal(), c.refusal);
        // Whatever was opened on the way is closed again.
        int closed = 0;
        for (const std::string& call : calls.calls) closed += call == "close";
        EXPECT_EQ(closed, calls.opened) << c.source;
    }
}

// What the kernel answers for a directory named as the device: in German like the rest.
TEST(LineSource, ADirectoryIsRefusedInGerman) {
    const std::string dir = testing::TempDir();
    for (const std::string& source : {dir, dir + ":DCD", dir + ":3"}) {
        const LineSpec spec = spec_of(source);
        const auto opening = open_line_source(spec, kernel_device_calls());
        EXPECT_FALSE(opening) << source;
        EXPECT_EQ(opening.refusal(), "das ist ein Verzeichnis (open: EISDIR)") << source;
    }
}

TEST(LineSpec, TheKindFollowsFromWhatStandsAfterThePath) {
    struct Case {
        const char* text;
        LineKind kind;
        const char* path;
        bool invert;
    };
    const Case cases[] = {
        {"/dev/parport0", LineKind::parport, "/dev/parport0", false},
        {"/dev/parport1:INVERT", LineKind::parport, "/dev/parport1", true},
        {"/dev/ttyUSB0:ri", LineKind::serial, "/dev/ttyUSB0", false},
        {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0:DSR:invert", LineKind::serial,
         "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0", true},
        {"/dev/gpiochip4:0", LineKind::gpio, "/dev/gpiochip4", false},
    };
    for (const Case& c : cases) {
        const LineSpec spec = spec_of(c.text);
        EXPECT_EQ(spec.kind, c.kind) << c.text;
        EXPECT_EQ(spec.path, c.path) << c.text;
        EXPECT_EQ(spec.invert, c.invert) << c.text;
    }
    EXPECT_FALSE(parse_line_spec(":DCD"));
    const Result<LineSpec> too_large = parse_line_spec("/dev/gpiochip0:99999999999");
    EXPECT_FALSE(too_large);
    EXPECT_EQ(too_large.refusal(), "die Leitungsnummer 99999999999 ist zu groß");
    // A bias is a GPIO chip's; one at a time.
    const struct {
        const char* text;
        const char* refusal;
    } refusals[] = {
        {"/dev/ttyS0:DCD:pull-up",
         ":pull-up gibt es nur an einer GPIO-Leitung (/dev/gpiochipN:NUMMER)"},
        {"/dev/parport0:invert:pull-down",
         ":pull-down gibt es nur an einer GPIO-Leitung (/dev/gpiochipN:NUMMER)"},
        {"/dev/gpiochip0:17:pull-up:pull-down", "nur eine Vorspannung der Leitung, nicht zwei"},
    };
    for (const auto& r : refusals) {
        const Result<LineSpec> spec = parse_line_spec(r.text);
        EXPECT_FALSE(spec) << r.text;
        EXPECT_EQ(spec.refusal(), r.refusal);
    }
}

}  // namespace
