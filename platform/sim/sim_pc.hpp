#pragma once
// The simulated PC: one virtual clock in microseconds drives its screen, keyboard, DOS clock and
// port bus. The platform operations of platform.hpp act on the one SimPc that is current
// (sim_pc()); a run ends by unwinding to the harness (SimRunEnded), never by exit().
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pc/text_screen.hpp"
#include "platform/platform.hpp"
#include "signal/virtual_time.hpp"
#include "textkit/bounded_text.hpp"

// What an operation costs in virtual time. Only their order of magnitude matters: a port read on
// the ISA bus takes about a microsecond, a BIOS keyboard test a few.
struct SimCosts {
    VirtualTime port_access = 2;
    VirtualTime key_test = 3;
    VirtualTime clock_call = 20;
    VirtualTime console_call = 10;
};

// A device on the port bus. read() may change the device (some registers advance when read).
class PortDevice {
  public:
    virtual ~PortDevice() = default;
    virtual uint8_t read(uint16_t port, VirtualTime now) = 0;
    virtual void write(uint16_t port, uint8_t value, VirtualTime now) = 0;
    // Until when reads of port give the value they give now and change nothing: lets the PC skip
    // over a program's poll loop without changing what the program sees. `now` means "don't".
    virtual VirtualTime stable_until(uint16_t /*port*/, VirtualTime now) { return now; }
};

struct ScriptedKey {
    VirtualTime at = 0;
    std::vector<uint8_t> codes;  // one code, or 0 and the scan code for a key without a character
};

struct ClockCall {
    enum Kind { set_time, set_date } kind = set_time;
    VirtualTime at = 0;
    uint16_t a = 0, b = 0, c = 0, d = 0;  // hour, minute, second, hundredths / year, month, day
    bool accepted = false;
};

// Identical accesses in a row are kept as one entry with a count, so that a poll loop over hours
// of signal stays small.
struct PortAccess {
    bool write = false;
    uint16_t port = 0;
    uint8_t value = 0;
    uint64_t count = 1;
};

// One read of a port by the program, and whether a busy wait came between it and the program's
// read before it (what an observer needs to tell a sample from a poll). Where the PC skips over
// an idle poll loop that waits between its reads, one PortRead stands for all the reads it
// skipped: `count` reads of `value`, the first at `at`, then one each `period`, each after a wait.
struct PortRead {
    VirtualTime at = 0;
    uint16_t port = 0;
    uint8_t value = 0;
    bool after_wait = false;
    VirtualTime period = 0;
    uint64_t count = 1;
};

struct DosDateTime {
    uint16_t year = 1980, month = 1, day = 1;
    uint16_t hour = 0, minute = 0, second = 0;
    uint32_t microsecond = 0;
};

// How a run ended, when it did not end through program_exit.
struct SimRunEnded {
    enum Reason { time_limit, no_more_keys } reason;
};
// Thrown by program_exit on the simulated PC.
struct SimProgramExit {
    uint8_t code;
};

class SimPc {
  public:
    SimPc();
    ~SimPc();
    SimPc(const SimPc&) = delete;
    SimPc& operator=(const SimPc&) = delete;

    // Setting up a run.
    std::vector<BoundedText> arguments;
    SimCosts costs;
    VirtualTime until = never;  // the run ends here with SimRunEnded::time_limit
    bool refuse_clock = false;  // fault switch: every clock setting is refused
    // The PC's crystal against the transmitter: its clock and its busy waits run this many
    // millionths fast (positive) or slow.
    double clock_drift_ppm = 0;
    bool wait_for_keys = false;    // read_key with no key left waits (a person types), else ends
    VirtualTime max_skip = never;  // longest jump over an idle poll loop (pacing needs short ones)
    std::function<void(SimPc&)> on_advance;        // called whenever virtual time moves
    std::function<void(SimPc&)> on_screen_change;  // called after every console operation
    // Observers that take the logs as the run goes, in place of keeping them, so that memory
    // stays the same over a run of any length (pcsim's files and statistics). With one set, its
    // log stays empty. A port access goes out once the next one differs from it: flush_logs()
    // at the end of the run hands out the last.
    std::function<void(const ClockCall&)> on_clock_call;
    std::function<void(const PortAccess&)> on_port_access;
    // Every port read as it happens, except the reads of an idle poll loop that the PC skips
    // over with no wait between them (they repeat the value of the read before them); those it
    // skips over with a wait between come as one run of reads.
    std::function<void(const PortRead&)> on_port_read;
    void flush_logs();
    // The time daemon's feed: the program named the second that an edge of the line began (the
    // rise of its pulse: a fall of the line where the module's output is upside down). The
    // realisation numbers the changes of bit 6 that the reads find and keeps the last few: when
    // each came and what the PC's clock read then.
    struct SecondEdge {
        VirtualTime rose_at = -1;
        DosDateTime clock_at_rise;
        int64_t utc_minute = 0;
        uint8_t second = 0;
        uint8_t leap = 0;
    };
    struct LineEdge {
        uint32_t serial = 0;  // 0: none
        VirtualTime at = -1;
        DosDateTime clock_at;
    };
    std::array<LineEdge, 8> recent_edges{};  // by serial, modulo their count
    uint32_t line_changes = 0;
    std::optional<bool> line_high;  // at the read before
    std::function<void(SimPc&, const SecondEdge&)> on_second_edge;
    // Each minute the program told it showed, and its wait for the minute mark (the statistics
    // judge the minutes from the screen all the same).
    std::function<void(SimPc&, const MinuteShown&)> on_minute_shown;
    std::function<void(SimPc&, MarkWait)> on_mark_wait;
    void set_clock(const DosDateTime& t);
    void add_key(ScriptedKey key);                     // keys must come in time order
    void type_now(const std::vector<uint8_t>& codes);  // one keystroke
    // The device answers ports first..last; later attachments win over earlier ones.
    void attach(uint16_t first, uint16_t last, std::shared_ptr<PortDevice> device);

    // Reading it back.
    VirtualTime now() const { return now_; }
    TextScreen screen;
    const std::vector<ClockCall>& clock_log() const { return clock_log_; }
    const std::vector<PortAccess>& port_log() const { return port_log_; }
    DosDateTime clock_now() const;
    std::string screen_row(uint8_t row) const;  // trailing blanks removed, code page 437 bytes

    // The operations behind platform.hpp.
    void advance(VirtualTime dt);    // any other work: ends an idle poll loop
    void busy_wait(VirtualTime dt);  // dt as the PC's crystal counts it
    // A wait between two polls of a loop that has nothing else to do (the line wait): as
    // busy_wait, but the loop stays skippable; the program would wait so again at each poll
    // while the clock reads less than same_ms past its last reading.
    void poll_wait(VirtualTime dt, uint16_t same_ms = 0);
    // The program reads the DOS clock. A poll loop that reads it stays skippable for as long as
    // the reading stays in the same hundredth, the finest the program sees.
    DosDateTime read_clock();
    // Called at every port read, key test and clock reading: kept inline.
    void advance_to(VirtualTime t) {
        if (t > until) end_at_time_limit();
        now_ = std::max(now_, t);
        if (on_advance) on_advance(*this);
    }
    // Time that passed while the simulated PC was not looked at (the host was busy): moves the
    // clock on without calling on_advance.
    void slip_to(VirtualTime t);
    bool key_waiting();
    uint8_t read_key();
    uint8_t port_in(uint16_t port);
    void port_out(uint16_t port, uint8_t value);
    void set_time(uint16_t h, uint16_t m, uint16_t s, uint16_t hh);
    void set_date(uint16_t y, uint16_t m, uint16_t d);
    void console_call() { advance(costs.console_call); }
    void console_done() {
        if (on_screen_change) on_screen_change(*this);
    }

  private:
    // Time passes inside a poll: an idle loop stays skippable.
    void tick(VirtualTime dt) { advance_to(now_ + dt); }
    [[noreturn]] void end_at_time_limit();  // the run has reached until
    // dt as the PC's crystal counts it; the clock's reading, us since 1970. Without a drift
    // (the common case, at every poll) inline.
    VirtualTime crystal_time(VirtualTime dt) const {
        return clock_drift_ppm == 0 ? dt : drifting_crystal_time(dt);
    }
    int64_t clock_us_at(VirtualTime t) const {
        return clock_drift_ppm == 0 ? clock_base_us_ + (t - clock_ref_) : drifting_clock_us_at(t);
    }
    VirtualTime drifting_crystal_time(VirtualTime dt) const;
    int64_t drifting_clock_us_at(VirtualTime t) const;
    DosDateTime clock_reading(int64_t us) const;  // that reading as a date and time
    VirtualTime clock_hundredth_ends(int64_t hundredth) const;
    void deliver_due_keys() {
        if (next_script_ < script_.size() && script_[next_script_].at <= now_) deliver_keys();
    }
    void deliver_keys();  // those due
    PortDevice* device_for(uint16_t port) const;
    // A read like the last one logged (or held for on_port_access) adds to its count, inline:
    // that is nearly every read.
    void log_access(bool write, uint16_t port, uint8_t value, uint64_t count) {
        PortAccess* last = on_port_access ? (pending_access_ ? &*pending_access_ : nullptr)
                                          : (port_log_.empty() ? nullptr : &port_log_.back());
        if (last && !write && !last->write && last->port == port && last->value == value) {
            last->count += count;
            return;
        }
        log_new_access(write, port, value, count);
    }
    void log_new_access(bool write, uint16_t port, uint8_t value, uint64_t count);
    void log_clock(const ClockCall& call);
    VirtualTime next_key_time() const;

    VirtualTime now_ = 0;
    std::optional<PortAccess> pending_access_;  // for on_port_access: not handed out yet
    bool waited_ = false;
    std::vector<ScriptedKey> script_;
    size_t next_script_ = 0;
    // The BIOS keyboard buffer: up to 15 keystrokes typed and not yet read; a key typed into a
    // full buffer is lost (the PC beeps). A key without a character is one keystroke of two
    // codes; pending_scan_ holds its second code once the first has been read.
    static constexpr size_t buffer_keys = 15;
    void buffer_key(const std::vector<uint8_t>& codes);
    std::deque<std::vector<uint8_t>> buffer_;
    std::optional<uint8_t> pending_scan_;
    struct Attachment {
        uint16_t first, last;
        std::shared_ptr<PortDevice> device;
    };
    std::vector<Attachment> bus_;
    std::unique_ptr<PortDevice> open_bus_;
    mutable PortDevice* looked_up_ = nullptr;  // the device of looked_up_port_ (none: forgotten)
    mutable uint16_t looked_up_port_ = 0;
    std::vector<ClockCall> clock_log_;
    std::vector<PortAccess> port_log_;
    // The DOS clock: its reading at virtual time clock_ref_, in microseconds since 1970-01-01.
    int64_t clock_base_us_ = 0;
    VirtualTime clock_ref_ = 0;
    mutable int64_t reading_second_ = -1;  // the whole second of reading_ (-1: none)
    mutable DosDateTime reading_;
    // Idle-loop detection: the last read, and whether only empty key tests came after it.
    bool idle_ok_ = false;
    uint16_t idle_port_ = 0;
    uint8_t idle_value_ = 0;
    VirtualTime idle_read_at_ = 0;
    VirtualTime idle_period_ = 0;  // between the identical reads so far
    int idle_streak_ = 0;          // identical reads a period apart, the last one included
    // What a poll loop does between two reads besides empty key tests: steps_ since the last
    // read, loop_steps_ between the identical reads so far.
    struct IdleSteps {
        bool waited = false;
        int clock_reads = 0;
        bool clock_mixed = false;     // two readings of different hundredths
        int64_t clock_hundredth = 0;  // of the readings
        int64_t same_until = 0;       // the last hundredth read in which the round is the same
        VirtualTime clock_after = 0;  // the last reading, after the read before it
        // Two rounds are alike in what they read of the clock when they promise the same.
        bool operator==(const IdleSteps& o) const {
            return waited == o.waited && clock_reads == o.clock_reads &&
                   clock_mixed == o.clock_mixed && same_until == o.same_until &&
                   clock_after == o.clock_after;
        }
    };
    IdleSteps steps_;
    IdleSteps loop_steps_;
};

// The PC that the platform operations act on; set by the harness for the length of a run. Every
// platform operation asks for it: inline.
struct CurrentSimPc {
    SimPc* pc = nullptr;
};
inline CurrentSimPc& current_sim_pc() {
    static CurrentSimPc current;
    return current;
}
inline SimPc& sim_pc() {
    return *current_sim_pc().pc;
}
inline void set_sim_pc(SimPc* pc) {
    current_sim_pc().pc = pc;
}
