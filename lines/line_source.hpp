#pragma once
// The receiver module on a device file of today instead of the ports at 378h/278h: a parallel
// port through ppdev, a modem status line of a serial port, or a GPIO line. Whichever it is, the
// receiver sees it as the parallel port it was written for: the line's level on bit 6 (ACK) of
// the status register, and its writes to the data register as the module's supply.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lines/line_device.hpp"
#include "pc/parallel_port_facts.hpp"
#include "textkit/result.hpp"

enum class LineKind { parport, serial, gpio };
enum class ModemLine { dcd, cts, dsr, ri };
// A GPIO line's bias, as the chip sets it: as it is, pulled up or down inside the chip (for a
// module whose open-collector output only pulls the line one way), or no bias at all.
enum class LineBias { as_is, pull_up, pull_down, disabled };

// The kinds by name, as the line player's --source takes them: parport, serial, gpio.
const char* line_kind_name(LineKind kind);
std::optional<LineKind> line_kind_named(std::string_view name);

// --line SOURCE: "/dev/parportN", "/dev/ttyXXX:DCD" (or CTS, DSR, RI), "/dev/gpiochipN:OFFSET",
// each optionally followed by ":invert"; a GPIO line also by one of ":pull-up", ":pull-down",
// ":bias-disabled" (with ":invert" in either order). The kind is told by what follows the path,
// so that a serial port may also be named by a link such as /dev/serial/by-id/...
struct LineSpec {
    LineKind kind = LineKind::parport;
    std::string path;
    ModemLine modem = ModemLine::dcd;
    uint32_t offset = 0;
    bool invert = false;              // the module's output is low during a pulse
    LineBias bias = LineBias::as_is;  // GPIO only
};

// "pull-up", "pull-down", "bias-disabled"; nothing for as_is.
const char* line_bias_name(LineBias bias);

// The modem-status bit (TIOCM_CAR, TIOCM_CTS, TIOCM_DSR, TIOCM_RNG) that carries the line.
int modem_bit(ModemLine line);

// Refused (German, without the program's name) when the text is no source.
Result<LineSpec> parse_line_spec(std::string_view text);

class LineSource {
  public:
    virtual ~LineSource() = default;

    // The status register as the receiver reads it: bit 6 set while the module gives a pulse.
    // One read of the device each call.
    virtual uint8_t status() = 0;
    // The receiver's write to the data register: the module's supply (none on a GPIO line).
    virtual void supply(uint8_t data) = 0;
    // Gives the device back. Only system calls: safe in a signal handler, and more than once.
    virtual void release() = 0;

    // A descriptor that becomes readable (POLLIN) when the device reports a change of the line,
    // or -1 when it reports none and the line must be polled.
    virtual int event_fd() const { return -1; }
    // Takes what made event_fd() readable. Gives the CLOCK_MONOTONIC instant (ns) of the latest
    // reported change towards a pulse (the kernel's timestamp where it gives one, else the moment
    // the report came), or nothing when none was among it.
    virtual std::optional<int64_t> take_events() { return std::nullopt; }

    // A device whose reports come only to a call that blocks (TIOCMIWAIT) waits itself, at
    // most timeout_ns; it gives the CLOCK_MONOTONIC instant of the change it was told of. A
    // signal ends the wait early, and so does interrupt_wait() from another thread (only
    // system calls: safe at any time, a no-op outside a wait). Once the device has answered a
    // wait with an error, waits_for_reports() is false. A timeout of 0 only looks whether a
    // change came since the last wait (where the driver counts them), without waiting.
    virtual bool waits_for_reports() const { return false; }
    virtual std::optional<int64_t> wait_for_report(int64_t /*timeout_ns*/) { return std::nullopt; }
    virtual void interrupt_wait() {}
};

// Opens, claims and configures the line. Refused with the German reason (without the program's
// name) when it cannot be used; then nothing stays open or claimed.
Result<std::unique_ptr<LineSource>> open_line_source(const LineSpec& spec, DeviceCalls& calls);

// The group whose members may open the device: the device file's own group when it grants the
// group read and write, otherwise the one Debian gives such devices (lp, dialout, gpio).
std::string line_group(const LineSpec& spec);

// ---- for the sources' own files ----

// "das Gerät gibt es nicht (open: ENOENT)" and the like, for an errno from `call`.
std::string line_refusal_text(const LineSpec& spec, const char* call, int error);

Result<std::unique_ptr<LineSource>> open_parport_line(const LineSpec& spec, DeviceCalls& calls);
Result<std::unique_ptr<LineSource>> open_serial_line(const LineSpec& spec, DeviceCalls& calls);
Result<std::unique_ptr<LineSource>> open_gpio_line(const LineSpec& spec, DeviceCalls& calls);
