#include "lineplayer/stand_in_device.hpp"

#include <fcntl.h>
#include <linux/gpio.h>
#include <linux/ppdev.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "pc/parallel_port_facts.hpp"

namespace {
// An idle printer port's other status bits: not busy, selected, paper, no error.
constexpr uint8_t idle_status = 0x97;
constexpr size_t kernel_event_buffer = 16;  // the kernel's default: 16 events per line

}  // namespace

// Gives 0 once the time is reached, at once if it has passed, or an error number as the return
// value, not through errno. INT64_MAX means no deadline: pause comes back only after a signal
// handler has run.
int stand_in_sleep_monotonic(int64_t t_ns) {
    if (t_ns == INT64_MAX) {
        pause();
        return EINTR;
    }
    const timespec at{static_cast<time_t>(t_ns / 1'000'000'000),
                      static_cast<long>(t_ns % 1'000'000'000)};
    return clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

// Drops edges that repeat the level already held: from a low start, high, high, low becomes high,
// low. The result therefore strictly alternates and begins with the opposite of the initial level,
// which the halving in TIOCGICOUNT depends on.
std::vector<Edge> level_changes(const EdgeList& list) {
    std::vector<Edge> changes;
    bool level = list.initial_level;
    for (const Edge& e : list.edges) {
        if (e.level == level) continue;
        level = e.level;
        changes.push_back(e);
    }
    return changes;
}

// Groups changes into pulses, each known by the index of its opening rise. A rise that follows the
// previous fall by less than pulse_longest_bounce_us continues the pulse instead of opening
// another, and the next fall then stretches the length, still measured from the opening rise.
std::vector<LinePulse> line_pulses(const std::vector<Edge>& changes) {
    std::vector<LinePulse> pulses;
    for (size_t i = 0; i < changes.size(); ++i) {
        const Edge& e = changes[i];
        // On a line that starts high the first change is a fall with no pulse before it, so a
        // quick rise after it has nothing to continue and opens a pulse of its own.
        const bool bounce = e.level && i > 0 && !pulses.empty() &&
                            e.at - changes[i - 1].at < pulse_longest_bounce_us;
        if (e.level && !bounce) pulses.push_back({i, 0});
        if (!e.level && !pulses.empty()) {
            pulses.back().length_us = e.at - changes[pulses.back().edge].at;
        }
    }
    // The recording ends with the line high, so the last pulse has no end; the largest length
    // keeps it from being taken for a short one.
    if (!changes.empty() && changes.back().level && !pulses.empty()) {
        pulses.back().length_us = INT64_MAX;
    }
    return pulses;
}

// Members are initialised in the order the class declares them, whatever the order here, and
// changes_ is built from setup_ and pulses_ from changes_. The class must keep them declared in
// that order.
StandInDevice::StandInDevice(StandInSetup setup, DeviceCalls& next, int64_t (*now_ns)(),
                             StandInSleep sleep_until)
    : setup_(std::move(setup)),
      next_(next),
      now_ns_(now_ns),
      sleep_until_(sleep_until),
      changes_(level_changes(setup_.line)),
      pulses_(line_pulses(changes_)) {}

// Edges are in microseconds and the clock in nanoseconds: with a start of 5,000,000,000, an edge
// at 1500 falls at 5,001,500,000.
int64_t StandInDevice::edge_ns(size_t i) const {
    return setup_.start_ns + changes_[i].at * 1000;
}

// The number of changes at or before t, which is also the index of the next one to come. With
// changes at 100, 200 and 300 us, t at 200 us gives 2. An edge exactly at t counts, so a sleeper
// woken at edge_ns(i) finds change i already made. The binary search needs changes_ in time order.
size_t StandInDevice::changes_until(int64_t t_ns) const {
    const int64_t at_us = (t_ns - setup_.start_ns) / 1000;
    return static_cast<size_t>(std::upper_bound(changes_.begin(), changes_.end(), at_us,
                                                [](int64_t t, const Edge& e) { return t < e.at; }) -
                               changes_.begin());
}

// The last change made sets the level, or the initial level if there is none yet. Comparing with
// `invert` flips the result when inversion is on.
bool StandInDevice::raw_level_at(int64_t t_ns) const {
    const size_t n = changes_until(t_ns);
    const bool level = n == 0 ? setup_.line.initial_level : changes_[n - 1].level;
    return level != setup_.invert;
}

void StandInDevice::log(const char* text) const {
    if (setup_.log_fd < 0) return;
    char line[160];
    const int64_t t = now_ns_() - setup_.start_ns;
    const int n = std::snprintf(line, sizeof line, "%.6f %s\n", static_cast<double>(t) / 1e9, text);
    // snprintf returns the length the whole text would have had, so the write is capped at the 159
    // characters that fit before the terminator.
    if (n > 0) (void)::write(setup_.log_fd, line, static_cast<size_t>(std::min(n, 159)));
}

// Comes after any logging on the way out, because the write in log can itself change errno.
int StandInDevice::fail(int error) const {
    errno = error;
    return -1;
}

StandInDevice::Slot* StandInDevice::slot_of(int fd) {
    // A freed slot holds -1, so without this test a call on descriptor -1 would match it.
    if (fd < 0) return nullptr;
    for (Slot& s : slots_) {
        if (s.fd.load(std::memory_order_acquire) == fd) return &s;
    }
    return nullptr;
}

const StandInDevice::Slot* StandInDevice::slot_of(int fd) const {
    return const_cast<StandInDevice*>(this)->slot_of(fd);
}

bool StandInDevice::owns(int fd) const {
    return slot_of(fd) != nullptr;
}

// Takes the first free slot, or gives null when all are in use; the descriptor then stays the
// caller's to close. The descriptor is stored last, with release order, so that a thread finding
// it through slot_of sees the other fields already filled in.
StandInDevice::Slot* StandInDevice::new_slot(int fd, Role role) {
    for (Slot& s : slots_) {
        if (s.fd.load() >= 0) continue;
        s.role = role;
        s.nonblocking = false;
        s.exclusive = s.claimed = false;
        s.data = 0;
        s.control = 0x0C;
        // PPCLRIRQ counts from here, so rises from before the open are not reported as interrupts.
        s.irq_cleared_ns = now_ns_();
        // Opening a serial port raises DTR and RTS, as the kernel's tty layer does.
        s.outputs = TIOCM_DTR | TIOCM_RTS;
        s.flags = 0;
        s.offset = 0;
        s.next_event = 0;
        s.seqno = 0;
        s.fd.store(fd, std::memory_order_release);
        return &s;
    }
    return nullptr;
}

// Sets a single expiry at an absolute time. Zero leaves the structure all zero, which disarms the
// timer, and a time already past makes it fire at once.
void StandInDevice::arm(int timer_fd, int64_t at_ns) const {
    itimerspec when{};
    if (at_ns > 0) {
        when.it_value.tv_sec = static_cast<time_t>(at_ns / 1'000'000'000);
        when.it_value.tv_nsec = static_cast<long>(at_ns % 1'000'000'000);
    }
    timerfd_settime(timer_fd, TFD_TIMER_ABSTIME, &when, nullptr);
}

size_t StandInDevice::next_rise_index(int64_t t_ns) const {
    // The first raw rising edge after t.
    for (size_t i = changes_until(t_ns); i < changes_.size(); ++i) {
        // With inversion on, it is a recorded fall that the program sees as a rise.
        if (changes_[i].level != setup_.invert) return i;
    }
    return changes_.size();
}

// The port raises its interrupt when ACK rises, if enabled in the control register.
void StandInDevice::arm_interrupt(Slot& s, int64_t after_ns) const {
    // Disarming also matters when the program turns the interrupt off: a timer left from before
    // would still make poll report one.
    if (setup_.silent || !(s.control & lpt_control_irq_enable)) {
        arm(s.fd, 0);
        return;
    }
    const size_t i = next_rise_index(after_ns);
    arm(s.fd, i < changes_.size() ? edge_ns(i) : 0);
}

// Aims at the next change not yet read. If that change is already past, the timer fires at once,
// so events left behind by a small buffer still show up in poll.
void StandInDevice::arm_events(Slot& s) const {
    const bool edges =
        (s.flags & (GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING)) != 0;
    arm(s.fd, edges && s.next_event < changes_.size() ? edge_ns(s.next_event) : 0);
}

// Reports the pulse a program has just seen by reading the level, with its index, its start in
// seconds and the delay in microseconds from start to read. `raw_level` is the level before any
// active-low flag, taken at `t_ns`; both must come from the same clock reading.
void StandInDevice::note_read(bool raw_level, int64_t t_ns) {
    if (raw_level == setup_.invert || pulses_.empty()) return;  // no pulse on the line
    const size_t n = changes_until(t_ns);
    if (n == 0) return;
    // The pulse under way: the last edge that began one.
    const auto it = std::upper_bound(pulses_.begin(), pulses_.end(), n - 1,
                                     [](size_t i, const LinePulse& p) { return i < p.edge; });
    // The line has been high since before the first pulse, so there is none to report.
    if (it == pulses_.begin()) return;
    // With pulses opening at changes 0, 2 and 4 and four changes made, n - 1 is 3; the search
    // stops at the pulse of change 4, and k is 1, the pulse of change 2.
    const long k = static_cast<long>(it - pulses_.begin()) - 1;
    // Indexes reported only go up, so polling repeatedly through one pulse yields one line. The
    // index is stored before the length test, so pulses too short to report still use up a number.
    if (k <= last_pulse_seen_.load()) return;
    last_pulse_seen_.store(k);
    if (setup_.rises_fd < 0) return;
    const LinePulse& pulse = pulses_[static_cast<size_t>(k)];
    if (pulse.length_us < pulse_shortest_us) return;
    const int64_t began = edge_ns(pulse.edge);
    char line[96];
    const int len = std::snprintf(line, sizeof line, "%ld %.6f %lld\n", k,
                                  static_cast<double>(began - setup_.start_ns) / 1e9,
                                  static_cast<long long>((t_ns - began) / 1000));
    if (len > 0) (void)::write(setup_.rises_fd, line, static_cast<size_t>(len));
}

// Compares the spelling exactly: another path to the same file, such as a relative one, goes on to
// the next calls.
bool StandInDevice::stands_in_for(const char* path) const {
    return path != nullptr && setup_.path == path;
}

int StandInDevice::open(const char* path, int flags) {
    if (!stands_in_for(path)) return next_.open(path, flags);
    char text[200];
    std::snprintf(text, sizeof text, "open %s", path);
    log(text);
    if (setup_.denied) return fail(EACCES);
    // A busy parallel port or GPIO chip still opens; the refusal comes later, at PPCLAIM or at the
    // line request.
    if (setup_.busy && setup_.kind == LineKind::serial) return fail(EBUSY);  // TIOCEXCL
    int fd = -1;
    Role role = Role::none;
    switch (setup_.kind) {
        // The timer must not block, because PPCLRIRQ reads it whether or not it has fired.
        // O_CLOEXEC can be passed on as it is, being the same bit as TFD_CLOEXEC.
        case LineKind::parport:
            // Interrupts show as POLLIN on the port's descriptor: a timer that fires at a rise.
            fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | (flags & O_CLOEXEC));
            role = Role::parport;
            break;
        // /dev/null supplies a real descriptor number that the kernel will not give to another
        // file while it is open.
        case LineKind::serial:
            fd = next_.open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
            role = Role::serial;
            break;
        case LineKind::gpio:
            fd = next_.open("/dev/null", O_RDWR | (flags & O_CLOEXEC));
            role = Role::chip;
            break;
    }
    if (fd < 0) return -1;
    if (!new_slot(fd, role)) {
        next_.close(fd);
        return fail(EMFILE);
    }
    if (role == Role::serial && (flags & O_NONBLOCK)) slot_of(fd)->nonblocking = true;
    return fd;
}

int StandInDevice::close(int fd) {
    Slot* s = slot_of(fd);
    if (!s) return next_.close(fd);
    switch (s->role) {
        case Role::parport:
            log("close (the port is released if still claimed)");
            break;
        case Role::serial:
            log("close");
            break;
        case Role::chip:
            log("close chip");
            break;
        case Role::line:
            log("close line");
            break;
        case Role::none:
            break;
    }
    // The slot is freed before the real close. Once closed, the number may be handed to an
    // unrelated file in another thread, whose calls would then be answered as the device's.
    s->role = Role::none;
    s->claimed = false;
    s->fd.store(-1, std::memory_order_release);
    return next_.close(fd);
}

int StandInDevice::ioctl(int fd, unsigned long request, void* arg) {
    Slot* s = slot_of(fd);
    if (!s) return next_.ioctl(fd, request, arg);
    // Kept in the slot and not passed to the descriptor: the timer beneath stays non-blocking, and
    // read decides from this flag whether to sleep or give EAGAIN.
    if (request == FIONBIO) {
        s->nonblocking = arg != nullptr && *static_cast<int*>(arg) != 0;
        return 0;
    }
    switch (s->role) {
        case Role::parport:
            return parport_ioctl(*s, request, arg);
        case Role::serial:
            return serial_ioctl(*s, request, arg);
        case Role::chip:
            return chip_ioctl(*s, request, arg);
        case Role::line:
            return line_ioctl(*s, request, arg);
        case Role::none:
            break;
    }
    return fail(EBADF);
}

// PPEXCL and PPCLAIM are taken only while the port is unclaimed, the rest only while it is
// claimed. An unknown request thus gives EINVAL before the claim and ENOTTY after it.
int StandInDevice::parport_ioctl(Slot& s, unsigned long request, void* arg) {
    char text[64];
    switch (request) {
        case PPEXCL:
            if (s.claimed) return fail(EINVAL);
            s.exclusive = true;
            log("PPEXCL");
            return 0;
        case PPCLAIM:
            if (s.claimed) return fail(EINVAL);
            if (setup_.busy) {
                log("PPCLAIM refused: the port is held by another");
                return fail(EBUSY);
            }
            s.claimed = true;
            log("PPCLAIM");
            return 0;
        default:
            break;
    }
    // Everything else needs the port claimed first.
    if (!s.claimed) return fail(EINVAL);
    // One clock reading serves the whole request: PPCLRIRQ counts edges up to `now` and arms for
    // those after it, so an edge falls on one side or the other, never on both.
    const int64_t now = now_ns_();
    switch (request) {
        case PPRELEASE:
            s.claimed = false;
            log("PPRELEASE");
            return 0;
        case PPRSTATUS: {
            const bool level = raw_level_at(now);
            *static_cast<unsigned char*>(arg) = idle_status | (level ? lpt_status_ack : 0);
            note_read(level, now);
            return 0;
        }
        case PPWDATA:
            s.data = *static_cast<unsigned char*>(arg);
            std::snprintf(text, sizeof text, "PPWDATA %02X", s.data);
            log(text);
            return 0;
        case PPRDATA:
            *static_cast<unsigned char*>(arg) = s.data;
            return 0;
        case PPRCONTROL:
            *static_cast<unsigned char*>(arg) = s.control;
            return 0;
        case PPWCONTROL:
        case PPFCONTROL: {
            if (request == PPWCONTROL) {
                s.control = *static_cast<unsigned char*>(arg);
            } else {
                const auto* frob = static_cast<const ppdev_frob_struct*>(arg);
                // Clears the masked bits, then sets those in val: control 0C with mask 10 and val
                // 10 becomes 1C.
                s.control = static_cast<uint8_t>((s.control & ~frob->mask) | frob->val);
            }
            std::snprintf(text, sizeof text, "%s control %02X",
                          request == PPWCONTROL ? "PPWCONTROL" : "PPFCONTROL", s.control);
            log(text);
            // Writing the control register restarts the count, so rises that passed while the
            // interrupt was disabled are not counted once it is enabled.
            s.irq_cleared_ns = now;
            arm_interrupt(s, now);
            return 0;
        }
        case PPCLRIRQ: {
            int count = 0;
            if (!setup_.silent && (s.control & lpt_control_irq_enable)) {
                // If 3 changes had been made at the last clear and 7 by now, changes 3 to 6 are
                // looked at, and as levels alternate two of them are rises.
                for (size_t i = changes_until(s.irq_cleared_ns); i < changes_until(now); ++i) {
                    if (changes_[i].level != setup_.invert) ++count;
                }
            }
            *static_cast<int*>(arg) = count;
            // Takes the timer's expiry, so the descriptor stops being readable until the next
            // rise. If it has not fired, the read fails at once and that is ignored.
            uint64_t expired = 0;
            (void)next_.read(s.fd, &expired, sizeof expired);
            s.irq_cleared_ns = now;
            arm_interrupt(s, now);
            return 0;
        }
        default:
            return fail(ENOTTY);
    }
}

// Waits for the first reportable change after the call; those made between two calls are not
// remembered here, but TIOCGICOUNT counts them. With rises at 1.0 s and falls at 1.2 s, a call at
// 0.5 s returns at 1.2 s for RI and at 1.0 s for another modem line.
int StandInDevice::wait_modem_change(int mask) {
    if (setup_.silent) return fail(ENOTTY);  // a driver without modem-line reports
    if (!(mask & setup_.modem_bit)) {
        sleep_until_(INT64_MAX);  // DTR and RTS are outputs: nothing else ever changes here
        return fail(EINTR);
    }
    // RI is reported only as it ends (the UART's trailing-edge bit), the others at each change.
    // A signal ends the wait with EINTR, as it does the kernel's.
    const bool trailing_only = setup_.modem_bit == TIOCM_RNG;
    for (size_t i = changes_until(now_ns_()); i < changes_.size(); ++i) {
        const bool raw = changes_[i].level != setup_.invert;
        if (trailing_only && raw) continue;
        if (sleep_until_(edge_ns(i)) != 0) return fail(EINTR);
        return 0;
    }
    // The recording has no further change to report, so only a signal can end the wait.
    sleep_until_(INT64_MAX);
    return fail(EINTR);
}

int StandInDevice::serial_ioctl(Slot& s, unsigned long request, void* arg) {
    const int64_t now = now_ns_();
    char text[64];
    switch (request) {
        case TIOCMGET: {
            const bool level = raw_level_at(now);
            *static_cast<int*>(arg) = s.outputs | (level ? setup_.modem_bit : 0);
            note_read(level, now);
            return 0;
        }
        case TIOCMBIS:
        case TIOCMBIC:
        case TIOCMSET: {
            // Only the two outputs can be set. A program that writes back what TIOCMGET gave it,
            // recorded line's bit included, does not alter that line.
            const int bits = *static_cast<int*>(arg) & (TIOCM_DTR | TIOCM_RTS);
            if (request == TIOCMBIS) s.outputs |= bits;
            if (request == TIOCMBIC) s.outputs &= ~bits;
            if (request == TIOCMSET) s.outputs = bits;
            std::snprintf(text, sizeof text, "%s DTR %s RTS %s",
                          request == TIOCMBIS   ? "TIOCMBIS"
                          : request == TIOCMBIC ? "TIOCMBIC"
                                                : "TIOCMSET",
                          (s.outputs & TIOCM_DTR) ? "on" : "off",
                          (s.outputs & TIOCM_RTS) ? "on" : "off");
            log(text);
            return 0;
        }
        case TIOCGICOUNT: {
            // The UART's counts of modem-line changes: RI only as it ends.
            if (setup_.silent) return fail(ENOTTY);
            auto* counts = static_cast<serial_icounter_struct*>(arg);
            std::memset(counts, 0, sizeof *counts);
            // The edges alternate, so the ends among the first k are every other one.
            const size_t k = changes_until(now);
            // If the first change is a fall, three changes are fall, rise, fall and hold (3 + 1) /
            // 2 = 2 ends; if it is a rise, they hold 3 / 2 = 1.
            const bool first_ends = !changes_.empty() && changes_[0].level == setup_.invert;
            const int n = static_cast<int>(setup_.modem_bit != TIOCM_RNG ? k
                                           : first_ends                  ? (k + 1) / 2
                                                                         : k / 2);
            if (setup_.modem_bit == TIOCM_CAR) counts->dcd = n;
            if (setup_.modem_bit == TIOCM_CTS) counts->cts = n;
            if (setup_.modem_bit == TIOCM_DSR) counts->dsr = n;
            if (setup_.modem_bit == TIOCM_RNG) counts->rng = n;
            return 0;
        }
        case TIOCMIWAIT:
            // This request carries the mask in the argument itself, not behind a pointer.
            return wait_modem_change(static_cast<int>(reinterpret_cast<uintptr_t>(arg)));
        // Accepted without keeping any state: whether an open meets EBUSY depends on setup_.busy
        // alone.
        case TIOCEXCL:
            log("TIOCEXCL");
            return 0;
        case TIOCNXCL:
            log("TIOCNXCL");
            return 0;
        case TCGETS:
            std::memset(arg, 0, sizeof(termios));
            return 0;
        default:
            return fail(ENOTTY);
    }
}

int StandInDevice::chip_ioctl(Slot& s, unsigned long request, void* arg) {
    (void)s;
    switch (request) {
        case GPIO_GET_CHIPINFO_IOCTL: {
            auto* info = static_cast<gpiochip_info*>(arg);
            std::memset(info, 0, sizeof *info);
            const char* base = std::strrchr(setup_.path.c_str(), '/');
            std::snprintf(info->name, sizeof info->name, "%s",
                          base ? base + 1 : setup_.path.c_str());
            std::snprintf(info->label, sizeof info->label, "line-player");
            info->lines = setup_.gpio_lines;
            return 0;
        }
        case GPIO_V2_GET_LINE_IOCTL: {
            auto* req = static_cast<gpio_v2_line_request*>(arg);
            if (req->num_lines != 1 || req->offsets[0] >= setup_.gpio_lines) return fail(EINVAL);
            const uint64_t flags = req->config.flags;
            if (!(flags & GPIO_V2_LINE_FLAG_INPUT) || (flags & GPIO_V2_LINE_FLAG_OUTPUT)) {
                return fail(EINVAL);  // the module drives the line: only an input will do here
            }
            // As the kernel checks them: no flag it does not know, at most one bias.
            constexpr uint64_t biases = GPIO_V2_LINE_FLAG_BIAS_PULL_UP |
                                        GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                                        GPIO_V2_LINE_FLAG_BIAS_DISABLED;
            constexpr uint64_t known =
                GPIO_V2_LINE_FLAG_ACTIVE_LOW | GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT |
                GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING |
                GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE |
                GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME | biases;
            if ((flags & ~known) != 0 || std::popcount(flags & biases) > 1) return fail(EINVAL);
            const char* bias = (flags & GPIO_V2_LINE_FLAG_BIAS_PULL_UP)     ? " pull-up"
                               : (flags & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN) ? " pull-down"
                               : (flags & GPIO_V2_LINE_FLAG_BIAS_DISABLED)  ? " bias-disabled"
                                                                            : "";
            const bool edges =
                (flags & (GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING)) != 0;
            if (edges && setup_.silent) return fail(ENODEV);  // no interrupt behind the line
            if (setup_.busy) {
                log("GPIO_V2_GET_LINE_IOCTL refused: the line is held by another");
                return fail(EBUSY);
            }
            const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
            if (fd < 0) return -1;
            Slot* line = new_slot(fd, Role::line);
            if (!line) {
                next_.close(fd);
                return fail(ENOMEM);
            }
            line->flags = flags;
            line->offset = req->offsets[0];
            line->next_event = changes_until(now_ns_());
            arm_events(*line);
            req->fd = fd;
            char text[96];
            std::snprintf(text, sizeof text, "GPIO_V2_GET_LINE_IOCTL line %u input%s%s",
                          line->offset, edges ? " edges" : "", bias);
            log(text);
            return 0;
        }
        default:
            return fail(ENOTTY);
    }
}

int StandInDevice::line_ioctl(Slot& s, unsigned long request, void* arg) {
    if (request != GPIO_V2_LINE_GET_VALUES_IOCTL) return fail(ENOTTY);
    auto* values = static_cast<gpio_v2_line_values*>(arg);
    const int64_t now = now_ns_();
    const bool level = raw_level_at(now);
    const bool active_low = (s.flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0;
    // A request covers one line, so only bit 0 counts. A high line asked for as active-low reads
    // 0, while note_read below still gets the level before that flip.
    values->bits = (values->mask & 1) && (level != active_low) ? 1 : 0;
    note_read(level, now);
    return 0;
}

// Delivers the changes from next_event up to now that match the requested directions, as many as
// fit. If there are none, it fails with EAGAIN or sleeps until the next change and looks again.
ssize_t StandInDevice::read(int fd, void* buffer, size_t size) {
    Slot* s = slot_of(fd);
    if (!s) return next_.read(fd, buffer, size);
    if (s->role != Role::line) return fail(EINVAL);
    const bool rising = (s->flags & GPIO_V2_LINE_FLAG_EDGE_RISING) != 0;
    const bool falling = (s->flags & GPIO_V2_LINE_FLAG_EDGE_FALLING) != 0;
    if (!rising && !falling) return fail(EINVAL);  // no edge detection asked for
    if (size < sizeof(gpio_v2_line_event)) return fail(EINVAL);
    const bool active_low = (s->flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0;
    for (;;) {
        // next_event never passes `until`, so the unsigned difference below cannot wrap. With
        // next_event at 5 and `until` at 25, 20 changes are waiting and reading resumes at 9.
        size_t until = changes_until(now_ns_());
        // The kernel keeps the newest events when its buffer overflows.
        if (until - s->next_event > kernel_event_buffer)
            s->next_event = until - kernel_event_buffer;
        auto* events = static_cast<gpio_v2_line_event*>(buffer);
        size_t n = 0;
        // Only whole events are written: room for two and a half takes two, and the rest wait for
        // the next read.
        while (s->next_event < until && (n + 1) * sizeof(gpio_v2_line_event) <= size) {
            const size_t i = s->next_event++;
            const bool up = (changes_[i].level != setup_.invert) != active_low;
            // An edge in a direction not asked for is used up without being delivered and takes no
            // sequence number.
            if ((up && !rising) || (!up && !falling)) continue;
            gpio_v2_line_event& e = events[n++];
            std::memset(&e, 0, sizeof e);
            // The time of the edge itself, however late the read comes.
            e.timestamp_ns = static_cast<uint64_t>(edge_ns(i));
            e.id = up ? GPIO_V2_LINE_EVENT_RISING_EDGE : GPIO_V2_LINE_EVENT_FALLING_EDGE;
            e.offset = s->offset;
            e.seqno = e.line_seqno = ++s->seqno;
        }
        uint64_t expired = 0;
        (void)next_.read(s->fd, &expired, sizeof expired);
        // Armed before returning, even with EAGAIN, so that a following poll wakes at the next
        // change.
        arm_events(*s);
        if (n > 0) return static_cast<ssize_t>(n * sizeof(gpio_v2_line_event));
        if (s->nonblocking) return fail(EAGAIN);
        // A blocking read of the kernel's sleeps on; a signal ends it (EINTR).
        const int64_t next = s->next_event < changes_.size() ? edge_ns(s->next_event) : INT64_MAX;
        // The change slept for may be in an unwanted direction; the loop then passes over it and
        // sleeps again.
        if (sleep_until_(next) != 0) return fail(EINTR);
    }
}
