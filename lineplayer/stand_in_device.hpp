#pragma once
// A stand-in for the device that zeitfang's --line names: a parallel port under ppdev, a serial
// port's modem lines, or a GPIO chip with its character device. It is the device seam's call
// table (DeviceCalls) with the device behind it: the calls a program makes on the device file
// (open, ioctl, read, close) are answered with the kernel's own request numbers, structure
// layouts and errors, every other call goes on to the next table in line, and its line follows
// an edge list in real time from a given start. The line player's preloaded library puts it in
// front of a real program, with the C library's own calls next in line; the tests and the
// benchmarks put it behind the line sources, with the kernel next in line.
//
// Descriptors are real ones (of /dev/null, or a timerfd where the kernel's descriptor becomes
// readable: a GPIO line's edge events, a parallel port's interrupt), so that poll and ppoll on
// them work unchanged, and their numbers never clash with the program's own.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "lines/line_device.hpp"
#include "lines/line_source.hpp"
#include "signal/edge_file.hpp"

struct StandInSetup {
    LineKind kind = LineKind::parport;
    std::string path;          // the device file stood in for
    int modem_bit = 0;         // serial: the TIOCM_ bit the module drives (TIOCM_CAR, ...)
    uint32_t gpio_lines = 32;  // gpio: lines of the chip
    bool busy = false;         // held by another program or driver
    bool denied = false;       // the device file's permissions keep the program out
    bool silent = false;       // the device reports no changes (no interrupt, no TIOCMIWAIT)
    bool invert = false;       // the module's output is low during a pulse
    EdgeList line;             // level 1 = a pulse; times from the start
    int64_t start_ns = 0;      // CLOCK_MONOTONIC instant of the start (or start_at())
    int log_fd = -1;           // one line per call that changes the device's state
    int rises_fd = -1;         // one line per pulse, when a read first shows it
};

// The pulses of a line, as the stand-in and the player's report count them: each high, across
// lows of under 1 ms (bounces of the module's output), from the edge that began it to its end.
// A high shorter than 50 ms is a spike: the player does not measure its rise.
constexpr int64_t pulse_shortest_us = 50'000;
constexpr int64_t pulse_longest_bounce_us = 1'000;
struct LinePulse {
    size_t edge = 0;        // index among the changes of the edge that begins it
    int64_t length_us = 0;  // to its end, across any bounce; INT64_MAX while it lasts
};
// The edges of `list` that change the level, and the pulses among them.
std::vector<Edge> level_changes(const EdgeList& list);
std::vector<LinePulse> line_pulses(const std::vector<Edge>& changes);

// Sleeps until the instant t_ns of the device's clock (INT64_MAX: for ever); gives 0, or EINTR
// when a signal ended the sleep first, as the kernel's own waits end.
using StandInSleep = int (*)(int64_t t_ns);
// On CLOCK_MONOTONIC.
int stand_in_sleep_monotonic(int64_t t_ns);

class StandInDevice final : public DeviceCalls {
  public:
    StandInDevice(StandInSetup setup, DeviceCalls& next, int64_t (*now_ns)(),
                  StandInSleep sleep_until = &stand_in_sleep_monotonic);

    // The device file stood in for.
    bool stands_in_for(const char* path) const;
    bool owns(int fd) const;
    // The line's edges count from here on (the line player's first open of the device).
    void start_at(int64_t start_ns) { setup_.start_ns = start_ns; }

    // On the device file and its descriptors: as the kernel would answer; else the next in line.
    int open(const char* path, int flags) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    ssize_t read(int fd, void* buffer, size_t size) override;
    int close(int fd) override;

    // The level of the device's line at `t_ns` (CLOCK_MONOTONIC), as its register shows it.
    bool raw_level_at(int64_t t_ns) const;

  private:
    enum class Role { none, parport, serial, chip, line };
    struct Slot {
        std::atomic<int> fd{-1};
        Role role = Role::none;
        bool nonblocking = false;
        // parport
        bool exclusive = false;
        bool claimed = false;
        uint8_t data = 0;
        uint8_t control = 0x0C;
        int64_t irq_cleared_ns = 0;
        // serial
        int outputs = 0;
        // gpio line
        uint64_t flags = 0;
        uint32_t offset = 0;
        size_t next_event = 0;  // index into changes_ of the next edge to report
        uint32_t seqno = 0;
    };

    Slot* slot_of(int fd);
    const Slot* slot_of(int fd) const;
    Slot* new_slot(int fd, Role role);
    int64_t edge_ns(size_t i) const;
    size_t changes_until(int64_t t_ns) const;  // edges at or before t
    void arm(int timer_fd, int64_t at_ns) const;
    void arm_interrupt(Slot& s, int64_t after_ns) const;
    void arm_events(Slot& s) const;
    void note_read(bool raw_level, int64_t t_ns);
    void log(const char* text) const;
    int fail(int error) const;
    int parport_ioctl(Slot& s, unsigned long request, void* arg);
    int serial_ioctl(Slot& s, unsigned long request, void* arg);
    int chip_ioctl(Slot& s, unsigned long request, void* arg);
    int line_ioctl(Slot& s, unsigned long request, void* arg);
    int wait_modem_change(int mask);
    size_t next_rise_index(int64_t t_ns) const;

    StandInSetup setup_;
    DeviceCalls& next_;
    int64_t (*now_ns_)();
    StandInSleep sleep_until_;
    std::vector<Edge> changes_;  // only edges that change the level
    std::vector<LinePulse> pulses_;
    std::atomic<long> last_pulse_seen_{-1};
    Slot slots_[8];
};
