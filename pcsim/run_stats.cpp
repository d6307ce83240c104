#include "pcsim/run_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "platform/common/civil_date.hpp"
#include "platform/common/cp437.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

Spread spread_of(std::vector<double> values) {
    Spread s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.p50 = values[values.size() / 2];
    s.p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    s.max = values.back();
    return s;
}

std::string two_digits(int v) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", v);
    return text;
}

// The time line's minute ("HH:MM") and count ("SS"), when the row has them.
std::string minute_of(const std::string& row) {
    return row.size() >= 6 && row[2] == ':' && row[5] == ':' ? row.substr(0, 5) : "";
}
std::string count_of(const std::string& row) {
    return row.size() >= 8 ? row.substr(6, 2) : "";
}

}  // namespace

std::string expected_date_line(const CivilTime& legal) {
    const int64_t days = days_from_civil(legal.year, legal.month, legal.day);
    return std::string(weekday_name(static_cast<uint8_t>(weekday_from_days(days))).view()) +
           ", den " + two_digits(legal.day) + ". " +
           std::string(month_name(static_cast<int16_t>(legal.month)).view()) + " " +
           std::to_string(legal.year);
}

void StatsCollector::attach(SimulatedPc& sim, uint16_t status_port) {
    sim.pc.traced_port = status_port;
    sim.pc.on_screen_change = [this, &sim](SimPc&) { on_screen(sim); };
}

void StatsCollector::on_screen(SimulatedPc& sim) {
    const uint8_t row = decoder.display_row;
    if (row < 1 || row > 24) return;
    const std::string line = sim.pc.screen_row(row);
    const std::string count = count_of(line);
    // A minute shown is judged at the next count, when its time and date lines are complete.
    if (!pending_.empty() && count != last_count_) judge_pending(sim);
    last_count_ = count;
    const std::string minute = minute_of(line);
    // Hour and minute are written one after the other: one display, however many changes.
    if (!minute.empty() && minute != last_minute_text_ && pending_.empty()) {
        pending_.push_back({sim.pc.now()});
    }
    last_minute_text_ = minute;
}

void StatsCollector::judge_pending(SimulatedPc& sim) {
    for (Shown& s : pending_) {
        int64_t minute_utc = 0;
        if (sim.transmitter) {
            const int64_t utc_s = sim.transmitter->utc_at(s.at) / us_per_second;
            minute_utc = utc_s - ((utc_s % 60) + 60) % 60;
        } else if (sim.replay_truth && sim.replay_truth->reference_utc_minute) {
            minute_utc = *sim.replay_truth->utc_minute_near(s.at) * 60;
        } else {
            continue;
        }
        const CivilTime legal = berlin_legal_from_utc(minute_utc);
        const uint8_t row = decoder.display_row;
        const std::string zone = berlin_is_summer(minute_utc) ? "MESZ" : "MEZ";
        const std::string line = sim.pc.screen_row(row);
        const bool time_right =
            minute_of(line) == two_digits(legal.hour) + ":" + two_digits(legal.minute) &&
            line.size() == 13 + zone.size() && line.substr(13) == zone;
        if (time_right &&
            sim.pc.screen_row(static_cast<uint8_t>(row + 1)) == expected_date_line(legal)) {
            ++right_;
        } else {
            ++wrong_;
        }
    }
    pending_.clear();
}

RunStats StatsCollector::finish(SimulatedPc& sim) {
    judge_pending(sim);
    RunStats st;
    const VirtualTime end = sim.pc.now();
    std::vector<VirtualTime> rises;
    if (sim.line) {
        sim.line->generate_to(end);
        for (const Edge& e : sim.line->edges()) {
            if (e.level && e.at >= 0 && e.at <= end) rises.push_back(e.at);
        }
    }
    st.pulses_sent = sim.transmitter ? sim.transmitter->pulses_sent_by(end) : rises.size();
    auto rise_before = [&](VirtualTime t) -> VirtualTime {
        auto it = std::upper_bound(rises.begin(), rises.end(), t);
        return it == rises.begin() ? -1 : *(it - 1);
    };
    std::vector<double> delays, offsets;
    VirtualTime seen_at = -1, seen_edge = -1;
    for (const TracedRead& r : sim.pc.traced_reads()) {
        if (r.high && !r.after_wait) {
            seen_at = r.at;
            seen_edge = rise_before(r.at);
            if (seen_edge >= 0) delays.push_back(static_cast<double>(r.at - seen_edge) / 1000);
        } else if (r.after_wait && seen_edge >= 0 && r.at - seen_at >= 100'000) {
            // The sample: the first read after a wait of at least 100 ms since the edge was seen.
            offsets.push_back(static_cast<double>(r.at - (seen_edge + 150'000)) / 1000);
            ++st.pulses_read;
            seen_edge = -1;
        }
    }
    st.edge_delay_ms = spread_of(delays);
    st.sample_offset_ms = spread_of(offsets);
    st.minutes_shown = receiver_counts.minutes_shown;
    st.minutes_right = right_;
    st.minutes_wrong = wrong_;
    st.minutes_judged =
        sim.transmitter || (sim.replay_truth && sim.replay_truth->reference_utc_minute);
    for (const ClockCall& c : sim.pc.clock_log()) {
        if (c.kind != ClockCall::set_time || !c.accepted) continue;
        ++st.clock_settings;
        int64_t utc_us = 0;
        if (sim.transmitter) {
            utc_us = sim.transmitter->utc_at(c.at);
        } else if (sim.replay_truth && sim.replay_truth->reference_utc_minute) {
            // The recording's timebase gives the instant within the minute.
            VirtualTime mark = 0;
            const int64_t minute = *sim.replay_truth->utc_minute_near(c.at, &mark);
            utc_us = minute * 60 * us_per_second + (c.at - mark);
        } else {
            continue;
        }
        const int64_t utc_s = utc_us / us_per_second;
        const CivilTime legal = berlin_legal_from_utc(utc_s);
        const double true_tod = legal.hour * 3600.0 + legal.minute * 60.0 + legal.second +
                                static_cast<double>(utc_us % us_per_second) / 1e6;
        const double set_tod = c.a * 3600.0 + c.b * 60.0 + c.c + c.d / 100.0;
        double error = set_tod - true_tod;
        if (error > 43200) error -= 86400;
        if (error < -43200) error += 86400;
        st.setting_errors_s.push_back(error);
    }
    st.spikes_filtered = receiver_counts.spikes_filtered;
    st.resynchronisations = receiver_counts.resynchronisations;
    return st;
}

void print_stats(std::ostream& out, const RunStats& st) {
    char line[160];
    auto spread = [&](const char* what, const Spread& s) {
        std::snprintf(line, sizeof line, "%-34s p50 %.3f ms, p99 %.3f ms, max %.3f ms (%zu)\n",
                      what, s.p50, s.p99, s.max, s.count);
        out << line;
    };
    out << "pulses sent                        " << st.pulses_sent << '\n'
        << "pulses read                        " << st.pulses_read << '\n';
    spread("edge to the poll that saw it", st.edge_delay_ms);
    spread("sample against 150 ms after edge", st.sample_offset_ms);
    out << "minutes shown                      " << st.minutes_shown;
    if (st.minutes_judged) out << ", right " << st.minutes_right << ", wrong " << st.minutes_wrong;
    out << '\n' << "clock settings                     " << st.clock_settings << '\n';
    if (!st.setting_errors_s.empty()) {
        double worst = 0;
        for (double e : st.setting_errors_s) worst = std::max(worst, std::fabs(e));
        std::snprintf(line, sizeof line, "%-34s %.3f s at the most\n", "  against the true time",
                      worst);
        out << line;
    }
    out << "spikes filtered                    " << st.spikes_filtered << '\n'
        << "re-synchronisations                " << st.resynchronisations << '\n';
}
