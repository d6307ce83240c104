#include "sim_pc.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "calendar/civil_date.hpp"
#include "pc/dos_clock_rules.hpp"

namespace {

constexpr int64_t us_per_day = 86'400LL * us_per_second;

// Where nothing sits on the bus, the data lines float high.
class OpenBus : public PortDevice {
  public:
    uint8_t read(uint16_t, VirtualTime) override { return 0xFF; }
    void write(uint16_t, uint8_t, VirtualTime) override {}
    VirtualTime stable_until(uint16_t, VirtualTime) override { return never; }
};

}  // namespace

SimPc::SimPc() : open_bus_(std::make_unique<OpenBus>()) {
    set_clock({});
}
SimPc::~SimPc() {
    if (current_sim_pc().pc == this) current_sim_pc().pc = nullptr;
}

// Base and reference belong together: the clock reads clock_base_us_ at the instant clock_ref_ and
// runs on from there, so both are replaced at each setting.
void SimPc::set_clock(const DosDateTime& t) {
    clock_base_us_ = days_from_civil(t.year, t.month, t.day) * us_per_day +
                     ((t.hour * 60LL + t.minute) * 60 + t.second) * us_per_second + t.microsecond;
    clock_ref_ = now_;
}

int64_t SimPc::drifting_clock_us_at(VirtualTime t) const {
    const VirtualTime ran = t - clock_ref_;
    return clock_base_us_ + ran +
           static_cast<int64_t>(std::llround(static_cast<double>(ran) * clock_drift_ppm * 1e-6));
}

// The first instant at which the clock reads past that hundredth (the reading never goes back).
VirtualTime SimPc::clock_hundredth_ends(int64_t hundredth) const {
    const int64_t target = (hundredth + 1) * 10'000;
    if (clock_drift_ppm == 0) return clock_ref_ + (target - clock_base_us_);
    VirtualTime t = clock_ref_ + static_cast<VirtualTime>(
                                     std::floor(static_cast<double>(target - clock_base_us_) /
                                                (1 + clock_drift_ppm * 1e-6)));
    while (clock_us_at(t) >= target) --t;
    while (clock_us_at(t) < target) ++t;
    return t;
}

DosDateTime SimPc::clock_now() const {
    return clock_reading(clock_us_at(now_));
}

DosDateTime SimPc::clock_reading(int64_t us) const {
    // A poll loop reads the clock tens of times a second: date and time of day are worked out
    // once a second.
    const int64_t whole_second = us / us_per_second;
    if (us < 0 || whole_second != reading_second_) {
        const int64_t days = us / us_per_day;
        const int64_t in_day = us % us_per_day;
        const CivilDate date = civil_from_days(days);
        const int64_t secs = in_day / us_per_second;
        DosDateTime& t = reading_;
        t.year = static_cast<uint16_t>(date.year);
        t.month = static_cast<uint16_t>(date.month);
        t.day = static_cast<uint16_t>(date.day);
        t.hour = static_cast<uint16_t>(secs / 3600);
        t.minute = static_cast<uint16_t>(secs / 60 % 60);
        t.second = static_cast<uint16_t>(secs % 60);
        t.microsecond = static_cast<uint32_t>(in_day % us_per_second);
        reading_second_ = us < 0 ? -1 : whole_second;
        return t;
    }
    DosDateTime t = reading_;
    t.microsecond = static_cast<uint32_t>(us % us_per_second);
    return t;
}

void SimPc::add_key(ScriptedKey key) {
    script_.push_back(std::move(key));
}

void SimPc::type_now(const std::vector<uint8_t>& codes) {
    buffer_key(codes);
}

void SimPc::buffer_key(const std::vector<uint8_t>& codes) {
    // A key without codes must stay out because read_key() takes the first code unasked. When the
    // buffer is full the new key is lost; a key counts once, however many codes it has.
    if (codes.empty() || buffer_.size() == buffer_keys) return;
    buffer_.push_back(codes);
}

void SimPc::attach(uint16_t first, uint16_t last, std::shared_ptr<PortDevice> device) {
    bus_.push_back({first, last, std::move(device)});
    looked_up_ = nullptr;
}

std::string SimPc::screen_row(uint8_t row) const {
    std::string s = screen.row_bytes(row);
    // On a blank row the search returns npos, and npos + 1 is 0, so the whole string is erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// For steps that do not belong in a skippable polling loop: clearing idle_ok_ makes the next port
// read start a new count. tick() charges time without that.
void SimPc::advance(VirtualTime dt) {
    idle_ok_ = false;
    tick(dt);
}

VirtualTime SimPc::drifting_crystal_time(VirtualTime dt) const {
    return static_cast<VirtualTime>(
        std::llround(static_cast<double>(dt) / (1 + clock_drift_ppm * 1e-6)));
}

void SimPc::busy_wait(VirtualTime dt) {
    advance(crystal_time(dt));
    waited_ = true;
}

// Unlike busy_wait() this keeps the loop skippable, and notes how far the clock may run on before
// the program would act differently.
void SimPc::poll_wait(VirtualTime dt, uint16_t same_ms) {
    tick(crystal_time(dt));
    waited_ = true;
    steps_.waited = true;
    // Readings are whole hundredths: less than same_ms past the last one.
    if (steps_.clock_reads > 0 && same_ms > 10) {
        // With same_ms 50 the clock may read up to 4 hundredths more, with 55 up to 5, both less
        // than the span promised.
        steps_.same_until = steps_.clock_hundredth + (same_ms + 9) / 10 - 1;
    }
}

DosDateTime SimPc::read_clock() {
    tick(costs.clock_call);
    const int64_t us = clock_us_at(now_);
    const int64_t hundredth = us / 10'000;
    if (steps_.clock_reads > 0 && hundredth != steps_.clock_hundredth) steps_.clock_mixed = true;
    ++steps_.clock_reads;
    steps_.clock_hundredth = hundredth;
    steps_.same_until = hundredth;
    steps_.clock_after = now_ - idle_read_at_;
    return clock_reading(us);
}

void SimPc::end_at_time_limit() {
    now_ = until;
    throw SimRunEnded{SimRunEnded::time_limit};
}

void SimPc::slip_to(VirtualTime t) {
    if (t <= now_) return;
    if (t > until) {
        now_ = until;
        throw SimRunEnded{SimRunEnded::time_limit};
    }
    now_ = t;
}

// Just the next entry is looked at, so keys must be added in order of time: an early key behind a
// later one waits for it.
VirtualTime SimPc::next_key_time() const {
    return next_script_ < script_.size() ? script_[next_script_].at : never;
}

void SimPc::deliver_keys() {
    while (next_script_ < script_.size() && script_[next_script_].at <= now_) {
        buffer_key(script_[next_script_].codes);
        ++next_script_;
    }
}

bool SimPc::key_waiting() {
    tick(costs.key_test);
    deliver_due_keys();
    const bool waiting = pending_scan_ || !buffer_.empty();
    // An empty key test between two identical reads keeps a poll loop skippable.
    idle_ok_ = idle_ok_ && !waiting;
    return waiting;
}

uint8_t SimPc::read_key() {
    advance(costs.key_test);
    deliver_due_keys();
    // The second code of a key without a character is handed out before anything else in the
    // buffer.
    if (pending_scan_) {
        const uint8_t scan = *pending_scan_;
        pending_scan_.reset();
        return scan;
    }
    while (buffer_.empty()) {
        if (next_script_ < script_.size()) {
            // The keys already due have been delivered, so the next one lies ahead and time can
            // jump straight to it.
            advance(next_key_time() - now_);
        } else if (wait_for_keys) {
            advance(10'000);  // a person at the keyboard: on_advance brings the keys in
        } else {
            // No key can come any more, and the program would wait forever.
            throw SimRunEnded{SimRunEnded::no_more_keys};
        }
        deliver_due_keys();
    }
    const std::vector<uint8_t> key = std::move(buffer_.front());
    buffer_.pop_front();
    if (key.size() > 1) pending_scan_ = key[1];
    return key[0];
}

PortDevice* SimPc::device_for(uint16_t port) const {
    // A program reads one port over and over: the last port looked up is answered at once.
    if (looked_up_ && port == looked_up_port_) return looked_up_;
    looked_up_port_ = port;
    for (auto it = bus_.rbegin(); it != bus_.rend(); ++it) {
        if (port >= it->first && port <= it->last) return looked_up_ = it->device.get();
    }
    return looked_up_ = open_bus_.get();
}

void SimPc::log_clock(const ClockCall& call) {
    if (on_clock_call) {
        on_clock_call(call);
    } else {
        clock_log_.push_back(call);
    }
}

// With an observer the latest group of equal reads is held back until a different access follows,
// so this must be called at the end to hand over the last one.
void SimPc::flush_logs() {
    if (pending_access_ && on_port_access) on_port_access(*pending_access_);
    pending_access_.reset();
}

void SimPc::log_new_access(bool write, uint16_t port, uint8_t value, uint64_t count) {
    if (on_port_access) {
        if (pending_access_) on_port_access(*pending_access_);
        pending_access_ = PortAccess{write, port, value, count};
        return;
    }
    port_log_.push_back({write, port, value, count});
}

uint8_t SimPc::port_in(uint16_t port) {
    PortDevice* device = device_for(port);
    // A program polling one port in a loop of identical steps, seeing the same value and no key:
    // jump whole loop periods ahead to just before anything can change, counting the reads the
    // loop would have made. What the program sees, and when, stays exactly the same. Two reads
    // alike can still be two places in the program (a sample, then the first poll of the next
    // wait), so the loop must have shown itself by three reads a period apart.
    const VirtualTime period = now_ + costs.port_access - idle_read_at_;
    const bool in_loop = idle_ok_ && port == idle_port_ && period == idle_period_ &&
                         steps_ == loop_steps_ && !steps_.clock_mixed;
    if (in_loop && idle_streak_ >= 3) {
        const VirtualTime line_limit = device->stable_until(port, idle_read_at_);
        const VirtualTime other_limit =
            std::min({next_key_time(), until, max_skip == never ? never : now_ + max_skip});
        const VirtualTime limit = std::min(line_limit, other_limit);
        if (period > 0 && limit != never && limit > now_) {
            const VirtualTime first_read = now_ + costs.port_access;
            // A key test or the end of the run falls within a round: those rounds stay a period
            // clear of it. The line is seen only by the reads: every read before its change can
            // be skipped, and the read it comes to is the first to find the new level.
            VirtualTime periods = std::numeric_limits<VirtualTime>::max();
            if (other_limit != never) periods = (other_limit - now_) / period - 1;
            if (line_limit != never) {
                periods = std::min(periods, line_limit > first_read
                                                ? (line_limit - 1 - first_read) / period + 1
                                                : VirtualTime{0});
            }
            if (steps_.clock_reads > 0) {
                // Each round skipped reads the clock as long after its port read as the last
                // one did, and must find there the hundredth it read or one the wait promised.
                const VirtualTime room =
                    clock_hundredth_ends(steps_.same_until) - 1 - (first_read + steps_.clock_after);
                periods = std::min(periods, room < 0 ? 0 : room / period + 1);
            }
            if (periods > 0) {
                // Reads after a wait are told to the observer, as one run of the reads the loop
                // made.
                if (steps_.waited && on_port_read) {
                    on_port_read({first_read, port, idle_value_, true, period,
                                  static_cast<uint64_t>(periods)});
                }
                now_ += periods * period;
                log_access(false, port, idle_value_, static_cast<uint64_t>(periods));
                if (on_advance) on_advance(*this);
            }
        }
    }
    tick(costs.port_access);
    const uint8_t value = device->read(port, now_);
    log_access(false, port, value, 1);
    if (on_port_read) on_port_read({now_, port, value, waited_});
    waited_ = false;
    const bool same = idle_ok_ && port == idle_port_ && value == idle_value_;
    if (same) {
        // A round unlike the loop's before it still makes this read and the one before a pair
        // alike: the loop may have changed its step (a wait of another length, a new hundredth).
        idle_streak_ = in_loop ? idle_streak_ + 1 : 2;
        idle_period_ = period;
        loop_steps_ = steps_;
    } else {
        idle_streak_ = 1;
        idle_period_ = 0;
    }
    idle_ok_ = true;
    idle_port_ = port;
    idle_value_ = value;
    idle_read_at_ = now_;
    steps_ = IdleSteps{};
    return value;
}

void SimPc::port_out(uint16_t port, uint8_t value) {
    // The cost is charged first, so the device sees the instant at which the write completes. A
    // write also breaks a polling loop.
    advance(costs.port_access);
    device_for(port)->write(port, value, now_);
    log_access(true, port, value, 1);
}

void SimPc::set_time(uint16_t h, uint16_t m, uint16_t s, uint16_t hh) {
    advance(costs.clock_call);
    const bool ok = !refuse_clock && dos_time_valid(h, m, s, hh);
    // A refused call has cost its time too and is logged with ok false, but leaves the clock
    // alone.
    log_clock({ClockCall::set_time, now_, h, m, s, hh, ok});
    if (!ok) return;
    DosDateTime t = clock_now();
    t.hour = h;
    t.minute = m;
    t.second = s;
    // Anything finer than a hundredth is dropped: 25 hundredths set 250,000 microseconds.
    t.microsecond = hh * 10'000u;
    set_clock(t);
}

void SimPc::set_date(uint16_t y, uint16_t m, uint16_t d) {
    advance(costs.clock_call);
    const bool ok = !refuse_clock && dos_date_valid(y, m, d);
    log_clock({ClockCall::set_date, now_, y, m, d, 0, ok});
    if (!ok) return;
    // The time of day is taken over from the running clock, down to the microsecond, and just the
    // date is replaced.
    DosDateTime t = clock_now();
    t.year = y;
    t.month = m;
    t.day = d;
    set_clock(t);
}
