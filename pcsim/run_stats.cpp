#include "pcsim/run_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>

#include "calendar/civil_date.hpp"
#include "textkit/cp437.hpp"
#include "timesignal/filter/quality_rows.hpp"
#include "timesignal/reception/reception.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

Spread spread_of(const Histogram& h) {
    Spread s;
    s.count = static_cast<size_t>(h.count());
    if (h.count() == 0) return s;
    const auto ms = [](int64_t us) { return static_cast<double>(us) / 1000; };
    s.p50 = ms(h.at_rank(h.count() / 2));
    s.p99 = ms(h.at_rank(std::min(h.count() - 1, h.count() * 99 / 100)));
    s.max = ms(h.max());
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

void StatsCollector::attach(PcsimRun& sim, uint16_t status_port) {
    status_port_ = status_port;
    if (keep_picture_) {
        picture_.time_known =
            sim.transmitter || (sim.replay_truth && sim.replay_truth->reference_utc_minute);
        record_of(sim, grid_minute_at(sim, 0).minute);
    }
    sim.pc.on_screen_change = [this, &sim](SimPc&) { on_screen(sim); };
    sim.pc.on_port_read = [this, &sim](const PortRead& r) {
        if (r.port != status_port_) return;
        // The level of the signal: the port reads it upside down from an inverting module.
        const bool high = ((r.value & lpt_status_ack) != 0) != sim.line_inverted;
        // A run of reads alike, each after a wait: after its first, a read changes something only
        // where it is the sample after a seen edge, reaches a probe's moment or the next walk of
        // the line. Those reads are taken as they came; the others in between change nothing.
        const auto first_at_or_after = [&r](VirtualTime t) {
            return t <= r.at ? uint64_t{0}
                             : static_cast<uint64_t>((t - r.at + r.period - 1) / r.period);
        };
        for (uint64_t k = 0; k < r.count;) {
            port_read_seen(sim, r.at + static_cast<VirtualTime>(k) * r.period, high, r.after_wait);
            if (++k >= r.count || r.period <= 0) break;
            uint64_t next = r.count;
            if (seen_edge_ >= 0) next = std::min(next, first_at_or_after(seen_at_ + 100'000));
            if (probes_taken_ < probe_moments_.size() && probes_taken_ < max_probes) {
                next = std::min(next, first_at_or_after(probe_moments_[probes_taken_]));
            }
            if (keep_picture_) next = std::min(next, first_at_or_after(next_walk_));
            k = std::max(k, next);
        }
    };
    sim.pc.on_clock_call = [this, &sim, previous = sim.pc.on_clock_call](const ClockCall& c) {
        if (previous) previous(c);
        on_clock_call(sim, c);
    };
    sim.pc.on_second_edge = [this, &sim, previous = sim.pc.on_second_edge](
                                SimPc& pc, const SimPc::SecondEdge& e) {
        if (previous) previous(pc, e);
        on_sample(sim, e);
    };
}

std::optional<VirtualTime> StatsCollector::true_second_start(PcsimRun& sim, int64_t utc_minute,
                                                             uint8_t second) const {
    if (sim.transmitter) return sim.transmitter->second_begins(utc_minute, second);
    const std::optional<RecordingTruth>& truth = sim.replay_truth;
    if (!truth || !truth->reference_utc_minute) return std::nullopt;
    // The recording's minutes stand a recorded minute apart from the one its decoder dated, its
    // seconds a sixtieth of that apart.
    const double k = static_cast<double>(utc_minute - *truth->reference_utc_minute);
    return truth->reference_mark +
           static_cast<VirtualTime>(std::llround((k + second / 60.0) * truth->minute_length));
}

void StatsCollector::watch_line(const Dcf77Reception& r) {
    if (!r.fades.empty()) {
        const Fade& f = r.fades.front();
        probe_at({f.from + 80 * us_per_second, f.from + 100 * us_per_second});
        watch_from(f.to);
        watched_ = RunStats::Watched::fade;
    } else if (r.stuck_level) {
        probe_at({r.stuck_at + 80 * us_per_second, r.stuck_at + 100 * us_per_second});
        watched_ = RunStats::Watched::stuck;
    }
}

void StatsCollector::on_sample(PcsimRun& sim, const SimPc::SecondEdge& e) {
    const std::optional<VirtualTime> begins = true_second_start(sim, e.utc_minute, e.second);
    if (!begins) return;
    if (first_sample_s_ < 0) first_sample_s_ = static_cast<double>(e.rose_at) / 1e6;
    const VirtualTime error = e.rose_at - *begins;
    sample_errors_us_.add(error < 0 ? -error : error);
    if (static_cast<double>(error < 0 ? -error : error) > sample_tolerance_s * 1e6) ++samples_off_;
}

// What zeitfang --status would write now, and what the screen shows: the register's count of
// sure seconds (three rows below the time line) and the state (six below).
void StatsCollector::take_probe(PcsimRun& sim, ReceptionProbe& p, VirtualTime at) {
    p.at = at;
    if (sim.receiver.decoder.filter) {
        const ReceptionQuality& q = reception_quality(sim.receiver.filter.reception);
        p.status_lock_held = q.lock != LockState::searching ? 1 : 0;
        if (p.status_lock_held == 1) p.status_sure = static_cast<int8_t>(quality_sure_seconds(q));
    }
    const uint8_t row = time_line_row(sim.pc);
    if (row == 0 || row + 6 > TextScreen::rows) return;
    const std::string reg = sim.pc.screen_row(static_cast<uint8_t>(row + 3));
    if (reg.size() >= 15 && reg.compare(0, 10, "Sekunden: ") == 0 &&
        reg.compare(reg.size() - 3, 3, "/60") == 0) {
        const char tens = reg[reg.size() - 5], ones = reg[reg.size() - 4];
        if (ones >= '0' && ones <= '9' && (tens == ' ' || (tens >= '0' && tens <= '9'))) {
            p.screen_sure = static_cast<int8_t>((tens == ' ' ? 0 : tens - '0') * 10 + (ones - '0'));
        }
    }
    const std::string state = sim.pc.screen_row(static_cast<uint8_t>(row + 6));
    if (state.compare(0, 10, "Zustand:  ") == 0) {
        p.screen_time_known = state.compare(10, 12, "Zeit bekannt") == 0 ? 1 : 0;
    }
}

void StatsCollector::port_read_seen(PcsimRun& sim, VirtualTime at, bool high, bool after_wait) {
    if (high != line_high_ || after_wait) on_line_read(sim, at, high, after_wait);
    line_high_ = high;
    while (probes_taken_ < probe_moments_.size() && probes_taken_ < max_probes &&
           at >= probe_moments_[probes_taken_]) {
        take_probe(sim, probes_[probes_taken_], at);
        ++probes_taken_;
    }
    if (keep_picture_ && at >= next_walk_) walk_line(sim, at);
}

void StatsCollector::on_line_read(PcsimRun& sim, VirtualTime at, bool high, bool after_wait) {
    if (high && !after_wait) {
        seen_at_ = at;
        seen_edge_ = sim.line ? sim.line->last_rise_at_or_before(at) : -1;
        if (seen_edge_ < 0) seen_edge_ = -1;
        if (seen_edge_ >= 0) delays_us_.add(at - seen_edge_);
    } else if (after_wait && seen_edge_ >= 0 && at - seen_at_ >= 100'000) {
        // The sample: the first read after a wait of at least 100 ms since the edge was seen.
        offsets_us_.add(at - (seen_edge_ + 150'000));
        ++pulses_read_;
        seen_edge_ = -1;
    }
}

void StatsCollector::on_clock_call(PcsimRun& sim, const ClockCall& c) {
    if (c.kind != ClockCall::set_time || !c.accepted) return;
    ++clock_settings_;
    if (keep_picture_ && !sim.transmitter &&
        !(sim.replay_truth && sim.replay_truth->reference_utc_minute)) {
        picture_.settings.push_back({c.at, false, 0});
    }
    int64_t utc_us = 0;
    if (sim.transmitter) {
        utc_us = sim.transmitter->utc_at(c.at);
    } else if (sim.replay_truth && sim.replay_truth->reference_utc_minute) {
        // The recording's timebase gives the instant within the minute.
        VirtualTime mark = 0;
        const int64_t minute = *sim.replay_truth->utc_minute_near(c.at, &mark);
        utc_us = minute * 60 * us_per_second + (c.at - mark);
    } else {
        return;
    }
    const int64_t utc_s = utc_us / us_per_second;
    const CivilTime legal = berlin_legal_from_utc(utc_s);
    const double true_tod = legal.hour * 3600.0 + legal.minute * 60.0 + legal.second +
                            static_cast<double>(utc_us % us_per_second) / 1e6;
    const double set_tod = c.a * 3600.0 + c.b * 60.0 + c.c + c.d / 100.0;
    double error = set_tod - true_tod;
    if (error > 43200) error -= 86400;
    if (error < -43200) error += 86400;
    ++settings_judged_;
    worst_setting_error_s_ = std::max(worst_setting_error_s_, std::fabs(error));
    if (std::fabs(error) > setting_tolerance_s) {
        ++settings_off_;
    } else if (first_good_setting_s_ < 0) {
        first_good_setting_s_ = static_cast<double>(c.at) / 1e6;
    }
    if (keep_picture_) picture_.settings.push_back({c.at, true, error});
}

// The time line is the row whose count is followed by " Uhr" in columns 9 to 12; it stays where
// the program put it.
uint8_t StatsCollector::time_line_row(const SimPc& pc) {
    for (uint8_t row = 1; time_line_row_ == 0 && row <= 24; ++row) {
        const std::string line = pc.screen_row(row);
        if (line.size() >= 12 && line.compare(8, 4, " Uhr") == 0) time_line_row_ = row;
    }
    return time_line_row_;
}

void StatsCollector::on_screen(PcsimRun& sim) {
    if (keep_picture_ && sim.pc.now() >= next_walk_) walk_line(sim, sim.pc.now());
    // The minutes whose first second ended before this change saw the rows as they stood.
    judge_minutes_to(sim, sim.pc.now());
    const uint8_t row = time_line_row(sim.pc);
    if (row == 0) return;
    if (keep_picture_) read_sure_seconds(sim, row);
    const std::string line = sim.pc.screen_row(row);
    const std::string count = count_of(line);
    // A minute shown is judged at the next count, when its time and date lines are complete;
    // one taken down before that, as it stood.
    if (!pending_.empty() && minute_of(line).empty()) {
        judge_pending(sim, time_row_text_, date_row_text_);
    }
    time_row_text_ = line;
    date_row_text_ = sim.pc.screen_row(static_cast<uint8_t>(row + 1));
    if (!pending_.empty() && count != last_count_) {
        judge_pending(sim, time_row_text_, date_row_text_);
    }
    last_count_ = count;
    const std::string minute = minute_of(line);
    // Hour and minute are written one after the other: one display, however many changes.
    if (!minute.empty() && minute != last_minute_text_ && pending_.empty()) {
        pending_.push_back({sim.pc.now()});
        // Without a truth the picture tells only where minutes were put up.
        if (keep_picture_ && !picture_.time_known) {
            record_of(sim, grid_minute_at(sim, sim.pc.now()).minute).state = MinuteRecord::shown;
        }
    }
    if (minute != last_minute_text_) minute_changed_at_ = sim.pc.now();
    last_minute_text_ = minute;
}

bool StatsCollector::shows(const std::string& time_row, const std::string& date_row,
                           int64_t minute_utc) const {
    const CivilTime legal = berlin_legal_from_utc(minute_utc);
    const std::string zone = berlin_is_summer(minute_utc) ? "MESZ" : "MEZ";
    return minute_of(time_row) == two_digits(legal.hour) + ":" + two_digits(legal.minute) &&
           time_row.size() == 13 + zone.size() && time_row.substr(13) == zone &&
           date_row == expected_date_line(legal);
}

std::optional<StatsCollector::TrueMinute> StatsCollector::minute_after(PcsimRun& sim,
                                                                       VirtualTime t) const {
    TrueMinute m;
    if (sim.transmitter) {
        m.from = sim.transmitter->minute_start_after(t);
        const int64_t utc_s = sim.transmitter->utc_at(m.from) / us_per_second;
        m.utc = utc_s - ((utc_s % 60) + 60) % 60;
        m.to = sim.transmitter->minute_start_after(m.from);
        return m;
    }
    const std::optional<RecordingTruth>& truth = sim.replay_truth;
    if (!truth || !truth->reference_utc_minute) return std::nullopt;
    // The marks stand a recorded minute apart from the one the strict decoder dated.
    const auto mark = [&](int64_t k) {
        return truth->reference_mark + static_cast<VirtualTime>(std::llround(
                                           static_cast<double>(k) * truth->minute_length));
    };
    auto k = static_cast<int64_t>(
        std::floor(static_cast<double>(t - truth->reference_mark) / truth->minute_length));
    while (mark(k) <= t) ++k;
    while (mark(k - 1) > t) --k;
    m.from = mark(k);
    m.to = mark(k + 1);
    m.utc = (*truth->reference_utc_minute + k) * 60;
    // Past its last edge the recording tells nothing.
    if (m.from + us_per_second > truth->end) return std::nullopt;
    return m;
}

void StatsCollector::judge_minutes_to(PcsimRun& sim, VirtualTime now) {
    if (!minutes_started_) {
        minutes_started_ = true;
        next_minute_ = minute_after(sim, -1);
    }
    while (next_minute_ && next_minute_->from + us_per_second <= now) {
        TrueMinute m = *next_minute_;
        const std::string shown = minute_of(time_row_text_);
        const CivilTime legal = berlin_legal_from_utc(m.utc);
        if (time_line_row_ == 0 || shown.empty()) {
            m.seen = TrueMinute::not_shown;
        } else if (shows(time_row_text_, date_row_text_, m.utc)) {
            m.seen = TrueMinute::right;
        } else if (shown == two_digits(legal.hour) + ":" + two_digits(legal.minute) ||
                   minute_changed_at_ >= m.from) {
            m.seen = TrueMinute::wrong;  // put up in this minute, or this minute on a wrong date
        } else {
            m.seen = TrueMinute::stale;
        }
        open_minutes_.push_back(m);
        next_minute_ = minute_after(sim, m.from);
    }
    close_minutes(sim, now, false);
}

void StatsCollector::close_minutes(PcsimRun& sim, VirtualTime now, bool all) {
    // A display is judged at the next count: a minute is counted once every display within it
    // has been judged.
    constexpr VirtualTime judged_within = 5 * us_per_second;
    while (!open_minutes_.empty()) {
        const TrueMinute& m = open_minutes_.front();
        if (!all &&
            (m.to + judged_within > now || (!pending_.empty() && pending_.front().at < m.to))) {
            break;
        }
        bool wrong = m.seen == TrueMinute::wrong;
        while (!wrong_displays_.empty() && wrong_displays_.front() < m.to) {
            wrong |= wrong_displays_.front() >= m.from;
            wrong_displays_.pop_front();
        }
        ++tally_.judged;
        MinuteRecord::State state = MinuteRecord::not_shown;
        if (wrong) {
            ++tally_.wrong;
            state = MinuteRecord::wrong;
        } else if (m.seen == TrueMinute::right) {
            ++tally_.right;
            state = MinuteRecord::right;
            const double first_second_ends = static_cast<double>(m.from + us_per_second) / 1e6;
            if (first_right_s_ < 0) first_right_s_ = first_second_ends;
            if (watched_from_ >= 0 && m.from >= watched_from_ && first_right_after_watched_s_ < 0) {
                first_right_after_watched_s_ =
                    first_second_ends - static_cast<double>(watched_from_) / 1e6;
            }
        } else if (m.seen == TrueMinute::stale) {
            ++tally_.stale;
            state = MinuteRecord::stale;
        } else {
            ++tally_.not_shown;
        }
        if (keep_picture_) record_of(sim, m.utc / 60).state = state;
        open_minutes_.pop_front();
    }
}

void StatsCollector::judge_pending(PcsimRun& sim, const std::string& time_row,
                                   const std::string& date_row) {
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
        if (shows(time_row, date_row, minute_utc)) {
            ++right_;
        } else {
            ++wrong_;
            wrong_displays_.push_back(s.at);
        }
    }
    pending_.clear();
}

RunStats StatsCollector::finish(PcsimRun& sim) {
    if (time_line_row_ != 0) {
        judge_pending(sim, sim.pc.screen_row(time_line_row_),
                      sim.pc.screen_row(static_cast<uint8_t>(time_line_row_ + 1)));
    }
    RunStats st;
    const VirtualTime end = sim.pc.now();
    judge_minutes_to(sim, end);
    close_minutes(sim, end, true);
    if (keep_picture_) {
        walk_line(sim, end);
        record_of(sim, grid_minute_at(sim, end).minute);
        // Without a truth every minute nothing was put up in was not shown.
        for (MinuteRecord& r : picture_.minutes) {
            if (!picture_.time_known && r.state == MinuteRecord::unjudged) {
                r.state = MinuteRecord::not_shown;
            }
        }
        picture_.end = end;
    }
    st.each_minute = tally_;
    st.settings_off = settings_off_;
    if (sim.transmitter) {
        sim.transmitter->generate_to(end);
        st.pulses_sent = sim.transmitter->pulses_sent_by(end);
    } else if (sim.line) {
        // A replayed list is held whole: its rises are counted from it.
        for (const Edge& e : sim.line->edges()) {
            if (e.level && e.at >= 0 && e.at <= end) ++st.pulses_sent;
        }
    }
    st.pulses_read = pulses_read_;
    st.edge_delay_ms = spread_of(delays_us_);
    st.sample_offset_ms = spread_of(offsets_us_);
    st.minutes_shown = sim.receiver.counts.minutes_shown;
    st.minutes_right = right_;
    st.minutes_wrong = wrong_;
    st.minutes_judged =
        sim.transmitter || (sim.replay_truth && sim.replay_truth->reference_utc_minute);
    st.clock_settings = clock_settings_;
    st.settings_judged = settings_judged_;
    st.worst_setting_error_s = worst_setting_error_s_;
    st.spikes_filtered = sim.receiver.counts.spikes_filtered;
    st.resynchronisations = sim.receiver.counts.resynchronisations;
    // /FILTER takes no sample 150 ms after an edge: it reads the line on every poll, so the
    // pulses it read and the samples it sent are its own counts.
    st.samples_judged = static_cast<uint32_t>(sample_errors_us_.count());
    st.samples_off = samples_off_;
    st.sample_error_ms = spread_of(sample_errors_us_);
    st.probes = probes_;
    st.first_right_s = first_right_s_;
    st.first_right_after_watched_s = first_right_after_watched_s_;
    st.first_good_setting_s = first_good_setting_s_;
    st.first_sample_s = first_sample_s_;
    st.watched = watched_;
    st.reads_levels = sim.receiver.decoder.filter;
    if (st.reads_levels) {
        st.pulses_read = sim.receiver.counts.pulses_read;
        st.samples_sent = sim.receiver.counts.samples;
    }
    picture_.stats = st;
    return st;
}

// The true minute a moment of the run lies in: the transmitter's (a leap second makes its minute
// a second longer), a recording's own minutes from the marks its decoded minutes date, or else
// whole minutes from the start of the run.
StatsCollector::GridMinute StatsCollector::grid_minute_at(PcsimRun& sim, VirtualTime t) const {
    GridMinute m;
    if (sim.transmitter) {
        const Dcf77Line& tx = *sim.transmitter;
        auto begins = [&](int64_t minute) {
            const int64_t target = minute * 60 * us_per_second;
            VirtualTime b = target - sim.start_utc_us;
            if (tx.utc_at(b) < target) b += us_per_second;  // after a leap second
            return b;
        };
        m.minute = floor_div(tx.utc_at(t), 60 * us_per_second);
        m.begins = begins(m.minute);
        m.length = begins(m.minute + 1) - m.begins;
        m.second = us_per_second;
    } else if (sim.replay_truth && sim.replay_truth->reference_utc_minute) {
        const RecordingTruth& truth = *sim.replay_truth;
        const auto n = static_cast<int64_t>(
            std::floor(static_cast<double>(t - truth.reference_mark) / truth.minute_length));
        m.minute = *truth.reference_utc_minute + n;
        m.begins =
            truth.reference_mark +
            static_cast<VirtualTime>(std::llround(static_cast<double>(n) * truth.minute_length));
        m.length = static_cast<VirtualTime>(std::llround(truth.minute_length));
        m.second = m.length / 60;
    } else {
        m.minute = floor_div(t, 60 * us_per_second);
        m.begins = m.minute * 60 * us_per_second;
        m.length = 60 * us_per_second;
        m.second = us_per_second;
    }
    return m;
}

// Every minute from the first of the run has its record, so that a minute is found by its
// number; a minute asked for later than the last gets the ones between as well.
MinuteRecord& StatsCollector::record_of(PcsimRun& sim, int64_t minute) {
    std::vector<MinuteRecord>& all = picture_.minutes;
    // The first minute may have begun before the run.
    if (all.empty()) all.push_back({minute, grid_minute_at(sim, 0).begins});
    if (minute < all.front().minute) return all.front();  // before the run: none of its own
    while (all.back().minute < minute) {
        const GridMinute last = grid_minute_at(sim, all.back().begins + 1);
        MinuteRecord next;
        next.minute = all.back().minute + 1;
        next.begins = last.begins + last.length;
        all.push_back(next);
    }
    return all[static_cast<size_t>(minute - all.front().minute)];
}

// /FILTER's register of the last 60 seconds, three rows below the time line, ends in "NN/60":
// as it stands at a minute's end, the seconds of that minute the receiver read surely.
void StatsCollector::read_sure_seconds(PcsimRun& sim, uint8_t time_row) {
    if (time_row + 3 > TextScreen::rows) return;
    const std::string line = sim.pc.screen_row(static_cast<uint8_t>(time_row + 3));
    if (line.size() < 15 || line.compare(0, 10, "Sekunden: ") != 0 ||
        line.compare(line.size() - 3, 3, "/60") != 0) {
        return;
    }
    const char tens = line[line.size() - 5], ones = line[line.size() - 4];
    if (ones < '0' || ones > '9' || (tens != ' ' && (tens < '0' || tens > '9'))) return;
    const int n = (tens == ' ' ? 0 : tens - '0') * 10 + (ones - '0');
    record_of(sim, grid_minute_at(sim, sim.pc.now()).minute).sure_seconds = static_cast<int8_t>(n);
}

void StatsCollector::walk_line(PcsimRun& sim, VirtualTime to) {
    next_walk_ = to + us_per_second;
    if (!sim.line) return;
    census_.walk_to(*sim.line, to, [&](const HighStretch& h) { on_high(sim, h); });
}

// A high of the line: its length, and for a pulse (40 ms or more, longer than any spike) where
// its rise falls against the nearest true second.
void StatsCollector::on_high(PcsimRun& sim, const HighStretch& h) {
    RunPicture& p = picture_;
    const int64_t length_ms = (h.fall - h.rise) / 1000;
    if (length_ms < int64_t{RunPicture::length_bin_ms} * RunPicture::length_bins) {
        ++p.lengths[static_cast<size_t>(length_ms / RunPicture::length_bin_ms)];
    } else {
        ++p.lengths_longer;
    }
    GridMinute m = grid_minute_at(sim, h.rise);
    // A rise just before a minute begins belongs to its pulse 0.
    if (h.rise - m.begins > m.length - m.second / 2) m = grid_minute_at(sim, m.begins + m.length);
    MinuteRecord& r = record_of(sim, m.minute);
    if (length_ms < 40) {
        ++r.spikes;
        return;
    }
    ++r.pulses;
    const double in_minute = static_cast<double>(h.rise - m.begins);
    const double second = static_cast<double>(m.second);
    const double phase_ms = (in_minute - std::round(in_minute / second) * second) / 1000;
    const auto bin = static_cast<int64_t>(
        std::floor((phase_ms - RunPicture::phase_from_ms) / RunPicture::phase_bin_ms));
    if (bin >= 0 && bin < RunPicture::phase_bins) {
        ++p.phases[static_cast<size_t>(bin)];
    } else {
        ++p.phases_outside;
    }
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
    if (st.reads_levels) {
        out << "samples for the time daemon        " << st.samples_sent << '\n';
    } else {
        spread("sample against 150 ms after edge", st.sample_offset_ms);
    }
    if (st.samples_judged > 0) {
        spread("samples against their true second", st.sample_error_ms);
        std::snprintf(line, sizeof line, "%-34s %u\n", "  more than 20 ms off", st.samples_off);
        out << line;
    }
    out << "minutes shown                      " << st.minutes_shown;
    if (st.minutes_judged) out << ", right " << st.minutes_right << ", wrong " << st.minutes_wrong;
    out << '\n' << "clock settings                     " << st.clock_settings << '\n';
    if (st.settings_judged > 0) {
        std::snprintf(line, sizeof line, "%-34s %.3f s at the most\n", "  against the true time",
                      st.worst_setting_error_s);
        out << line;
        std::snprintf(line, sizeof line, "%-34s %u\n", "  more than 20 ms off", st.settings_off);
        out << line;
    }
    if (st.each_minute.judged > 0) {
        const MinuteTally& m = st.each_minute;
        std::snprintf(line, sizeof line, "%-34s %u: right %u, wrong %u, stale %u, not shown %u\n",
                      "each minute at its first second", m.judged, m.right, m.wrong, m.stale,
                      m.not_shown);
        out << line;
    }
    out << "spikes filtered                    " << st.spikes_filtered << '\n'
        << "re-synchronisations                " << st.resynchronisations << '\n';
    if (st.watched == RunStats::Watched::none) return;
    const char* what = st.watched == RunStats::Watched::fade ? "the fade" : "the stuck line";
    if (st.watched == RunStats::Watched::fade) {
        if (st.first_right_after_watched_s < 0) {
            std::snprintf(line, sizeof line, "%-34s none\n", "first right minute after the fade");
        } else {
            std::snprintf(line, sizeof line, "%-34s %.1f s after its end\n",
                          "first right minute after the fade", st.first_right_after_watched_s);
        }
        out << line;
    }
    // What the receiver says of its reception there: the status figures (zeitfang --status)
    // and the screen.
    const char* held[] = {"-", "lock not held", "lock held"};
    const ReceptionProbe& at80 = st.probes[0];
    const ReceptionProbe& at100 = st.probes[1];
    if (at80.at >= 0 && at80.status_lock_held >= 0) {
        std::string sure = at80.status_sure < 0
                               ? std::string("no seconds sure figure")
                               : std::to_string(at80.status_sure) + " seconds sure";
        const std::string label = std::string("80 s into ") + what + ", status";
        std::snprintf(line, sizeof line, "%-34s %s, %s\n", label.c_str(),
                      held[at80.status_lock_held + 1], sure.c_str());
        out << line;
    }
    if (at100.at >= 0 && (at100.screen_sure >= 0 || at100.screen_time_known >= 0)) {
        const std::string sure = at100.screen_sure < 0 ? std::string("no register")
                                                       : std::to_string(at100.screen_sure) + "/60";
        const char* state[] = {"no state row", "not Zeit bekannt", "Zeit bekannt"};
        const std::string label = std::string("100 s into ") + what + ", screen";
        std::snprintf(line, sizeof line, "%-34s %s, %s\n", label.c_str(), sure.c_str(),
                      state[at100.screen_time_known + 1]);
        out << line;
    }
}
