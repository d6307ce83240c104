#include "signal/dcf77_transmitter.hpp"

#include <algorithm>
#include <limits>

#include "calendar/civil_date.hpp"
#include "calendar/legal_time.hpp"
#include "station/dcf77_frame.hpp"

namespace {

constexpr VirtualTime ms = 1000;
constexpr int64_t seconds_per_hour = 3600;

// The UTC minute a lie tells in place of minute_utc: moved by whole minutes, then by years on
// the calendar (the 29th of February, where the year has none, to the 28th).
int64_t lied_minute(int64_t minute_utc, const FrameLie& lie) {
    int64_t m = minute_utc + lie.shift_minutes * 60;
    if (lie.shift_years == 0) return m;
    const int64_t days = floor_div(m, int64_t{86400});
    const int64_t time_of_day = m - days * 86400;
    const CivilTime c = civil_from_seconds(days * 86400);
    const int year = c.year + lie.shift_years;
    const int day = std::min<int>(c.day, days_in_month(year, c.month));
    return days_from_civil(year, c.month, day) * 86400 + time_of_day;
}

}  // namespace

Dcf77Line::Dcf77Line(const Dcf77Schedule& schedule, const Dcf77Reception& reception)
    : EdgeLine(false),
      schedule_(schedule),
      reception_(reception),
      noise_(reception.noise(), reception.events()) {
    std::sort(reception_.lose.begin(), reception_.lose.end());
    lie_frames_left_.assign(reception_.lies.size(), UINT32_MAX);
    const int64_t start_s = floor_div(schedule.start_utc_us, us_per_second);
    minute_utc_ = floor_div(start_s, 60) * 60;
    // A leap second before the start moves nothing: UTC counts in whole minutes either side of
    // it, and the start is a UTC instant.
    minute_start_ = minute_utc_ * us_per_second - schedule.start_utc_us;
}

int64_t Dcf77Line::utc_at(VirtualTime t) const {
    int64_t utc = schedule_.start_utc_us + t;
    if (schedule_.leap_second_minute) {
        const int64_t leap_at = (*schedule_.leap_second_minute + 60) * us_per_second;
        if (leap_at <= schedule_.start_utc_us) return utc;
        if (utc >= leap_at + us_per_second) return utc - us_per_second;
        if (utc >= leap_at) return leap_at - 1;
    }
    return utc;
}

VirtualTime Dcf77Line::minute_start_after(VirtualTime t) const {
    const int64_t utc = utc_at(t);
    const int64_t next = (floor_div(utc, 60 * us_per_second) + 1) * 60 * us_per_second;
    VirtualTime at = next - schedule_.start_utc_us;
    if (schedule_.leap_second_minute) {
        // The minute after the inserted second begins a second later in the run.
        const int64_t leap_at = (*schedule_.leap_second_minute + 60) * us_per_second;
        if (leap_at > schedule_.start_utc_us && next >= leap_at) at += us_per_second;
    }
    return at;
}

VirtualTime Dcf77Line::second_begins(int64_t utc_minute, int second) const {
    const int64_t named = (utc_minute * 60 + second) * us_per_second;
    VirtualTime at = named - schedule_.start_utc_us;
    if (schedule_.leap_second_minute) {
        const int64_t leap_at = (*schedule_.leap_second_minute + 60) * us_per_second;
        const bool the_inserted = second == 60 && utc_minute * 60 == *schedule_.leap_second_minute;
        // Every second from the inserted one on begins a second later in the run.
        if (leap_at > schedule_.start_utc_us && named >= leap_at && !the_inserted) {
            at += us_per_second;
        }
    }
    return at;
}

uint64_t Dcf77Line::pulses_sent_by(VirtualTime t) const {
    // The first minute may begin before the run: its earlier pulses were sent to nobody.
    const auto from = std::lower_bound(pulse_starts_.begin(), pulse_starts_.end(), 0);
    return pulses_forgotten_ +
           static_cast<uint64_t>(std::upper_bound(from, pulse_starts_.end(), t) - from);
}

void Dcf77Line::extend_to(VirtualTime t) {
    while (generated_to_ <= t) {
        if (reception_.stuck_level && generated_to_ >= reception_.stuck_at) return;
        generate_minute();
    }
}

bool Dcf77Line::may_change_later() const {
    return !(reception_.stuck_level && generated_to_ >= reception_.stuck_at);
}

void Dcf77Line::generate_minute() {
    const bool leap_minute =
        schedule_.leap_second_minute && *schedule_.leap_second_minute == minute_utc_;
    // A2 stands in the frames of the hour before the leap second.
    const bool announce_leap = schedule_.leap_second_minute &&
                               minute_utc_ > *schedule_.leap_second_minute - seconds_per_hour &&
                               minute_utc_ <= *schedule_.leap_second_minute;
    const VirtualTime length = (leap_minute ? 61 : 60) * us_per_second;
    const Dcf77Frame frame = frame_of_minute(length, announce_leap);
    // Pulses counted long ago are only a number now (pulses_sent_by is asked about the run's
    // recent past).
    constexpr VirtualTime counted_back = 600 * us_per_second;  // ten minutes
    while (forgetting() && !pulse_starts_.empty() &&
           pulse_starts_.front() < minute_start_ - counted_back) {
        if (pulse_starts_.front() >= 0) ++pulses_forgotten_;
        pulse_starts_.pop_front();
    }

    std::vector<High> highs;
    auto add_pulse = [&](VirtualTime start, VirtualTime duration) {
        pulse_starts_.push_back(start);
        // Each loss time takes the first pulse that rises at or after it.
        bool lost = false;
        while (next_loss_ < reception_.lose.size() && reception_.lose[next_loss_] <= start) {
            ++next_loss_;
            lost = true;
        }
        noise_.add_pulse(start, duration, lost, highs);
    };
    for (int second = 0; second < dcf77::frame_pulses; ++second) {
        add_pulse(minute_start_ + second * us_per_second,
                  (frame.bits[second] ? dcf77::one_pulse_ms : dcf77::zero_pulse_ms) * ms);
    }
    // The inserted second 59 carries a 0-pulse; second 60 stays empty as the minute mark.
    if (leap_minute) add_pulse(minute_start_ + 59 * us_per_second, dcf77::zero_pulse_ms * ms);
    noise_.add_spikes(minute_start_, minute_start_ + length, highs);
    noise_.apply_fades(minute_start_, minute_start_ + length, highs);

    std::sort(highs.begin(), highs.end(),
              [](const High& a, const High& b) { return a.from < b.from; });
    const VirtualTime stuck_at =
        reception_.stuck_level ? reception_.stuck_at : std::numeric_limits<VirtualTime>::max();
    // The first high of a run may have risen before the run began: no time can mark "none yet".
    bool open = false;
    VirtualTime open_from = 0;
    VirtualTime open_to = 0;
    auto flush = [&] {
        if (!open) return;
        if (open_from < stuck_at) push_edge(open_from, true);
        if (open_to < stuck_at) push_edge(open_to, false);
    };
    for (const High& h : highs) {
        if (open && h.from <= open_to) {
            open_to = std::max(open_to, h.to);
        } else {
            flush();
            open = true;
            open_from = h.from;
            open_to = h.to;
        }
    }
    flush();

    minute_start_ += length;
    minute_utc_ += 60;
    generated_to_ = minute_start_;
    if (reception_.stuck_level && generated_to_ >= reception_.stuck_at) {
        push_edge(reception_.stuck_at, *reception_.stuck_level);
    }
}

Dcf77Frame Dcf77Line::frame_of_minute(VirtualTime length, bool announce_leap) {
    const VirtualTime ends = minute_start_ + length;
    int64_t told = minute_utc_;
    // The last lie begun wins where two overlap.
    for (size_t i = 0; i < reception_.lies.size(); ++i) {
        const FrameLie& lie = reception_.lies[i];
        uint32_t& left = lie_frames_left_[i];
        if (left == UINT32_MAX && lie.at < ends) left = lie.count;
        if (left == UINT32_MAX || left == 0) continue;
        --left;
        told = lied_minute(minute_utc_, lie);
    }
    bool warn = announce_leap;
    for (const FrameStretch& s : reception_.leap_warnings) {
        warn |= s.from < ends && minute_start_ < s.to;
    }
    Dcf77Frame frame = dcf77_frame_for(told, warn);
    for (const FrameFlip& f : reception_.flips) {
        if (f.at < minute_start_ || f.at >= ends) continue;
        for (const uint8_t bit : f.bits) {
            if (bit < frame.bits.size()) frame.bits[bit] ^= 1;
        }
    }
    return frame;
}
