#pragma once
// The receiver's ports as the Linux realisation presents them: through ioperm at the addresses
// the program names, or, with --line, the line source behind the status register the program
// picked (bit 6) and its data register (the supply). Either way the reads of a program that is
// waiting for a change are paced (line_pacing.hpp) instead of spinning.
#include <cstdint>
#include <memory>
#include <optional>

#include "lines/line_source.hpp"
#include "platform/linux/line_change.hpp"

// From here on the status register at status_port and the data register below it are the line;
// every other port reads FFh and takes no writes.
void line_port_use(std::unique_ptr<LineSource> source, uint16_t status_port);

// The receiver's line is bit 6 of the status register at status_port (through ioperm or the
// line source): from here on each change that the reads of it find reaches the observers once,
// in the order they were added, and the first read's level with serial 0. A line source's status
// register is watched without being asked.
void line_port_watch(uint16_t status_port);
void line_port_observe(LineObserver& observer);
// The serial of the last change the reads found (0: none yet).
uint32_t line_port_last_change();

// One read or write of a port. A read may first wait (for a report of the device, for the
// keyboard, or for the poll interval); it then tells the caller whether the terminal has input.
uint8_t line_port_in(uint16_t port, bool& terminal_input);
void line_port_out(uint16_t port, uint8_t value);

// Without a terminal (--headless) the waits do not look at standard input, which may be
// anything (/dev/null is always readable).
void line_port_watch_terminal(bool watch);

// No wait of a read lasts past this CLOCK_MONOTONIC instant (ns), so that the caller's duties
// at a poll (the service manager's watchdog) come on time; empty: no such bound.
void line_port_wake_by(std::optional<int64_t> monotonic_ns);

// A delay or a key: the reads after it are made at once.
void line_port_pace_reset();

// Where the device reports the change the line at `port` waits for (trusted: its reports of
// that kind are seen to come), sleeps until the report, a key or a signal, at most at_most_ms,
// and gives true; the reads after it are made at once. Where the line is high from a reported
// rise and its end will not be reported, sleeps so until the pulse's next planned read
// (line_pacing.hpp), and no longer than same_ms (where not 0: the caller's wait may turn then).
// Otherwise gives false at once.
bool line_port_wait_for_change(uint16_t port, uint16_t at_most_ms, uint16_t same_ms,
                               bool& terminal_input);

// Gives the line back (ppdev released, descriptors closed). Safe in a signal handler.
void line_port_release();
