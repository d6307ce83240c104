#pragma once
// What the receiver did against the signal it got. Measured from outside the program, from the
// reads of the module's port, the screen and the clock calls held against the signal: pulses
// read, how late the polls saw each edge and took each sample, which minutes shown were right,
// and how far each clock setting was from the true time. Beside them stand the program's own
// counts (ReceiverCounts), named as such: they are what it says of itself.
#include <array>
#include <cstdint>
#include <deque>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "pc/parallel_port_facts.hpp"
#include "pcsim/histogram.hpp"
#include "pcsim/line_census.hpp"
#include "pcsim/pc_setup.hpp"

struct Spread {
    double p50 = 0, p99 = 0, max = 0;  // milliseconds
    size_t count = 0;
};

// Every minute of a run, judged from the time row as it stands at the end of the minute's first
// second (a receiver has second 0 to put the minute up). A row that does not begin "HH:MM:" shows
// no minute.
struct MinuteTally {
    uint32_t judged = 0;     // minutes whose first second lies in the run (those the truth dates)
    uint32_t right = 0;      // this minute, with its zone and date
    uint32_t wrong = 0;      // a minute displayed within this one that is not it, or a wrong date
    uint32_t stale = 0;      // an earlier display of another minute still standing
    uint32_t not_shown = 0;  // no HH:MM on the time row
};

// A clock setting further than this from the true time is a fault of the receiver.
constexpr double setting_tolerance_s = 0.020;
// So is a sample for the time daemon further than this from the true start of the second it
// names.
constexpr double sample_tolerance_s = 0.020;

// What the receiver tells of its own reception at a moment asked for (a probe), as its screen and
// its status figures (those zeitfang --status writes) show it then.
struct ReceptionProbe {
    VirtualTime at = -1;            // the first read of the module's port at or after the moment
    int8_t screen_sure = -1;        // the register's "NN/60"; -1: not on the screen
    int8_t screen_time_known = -1;  // 1: the state row reads "Zeit bekannt"; -1: no state row
    int8_t status_lock_held = -1;   // zeitfang_lock_held; -1: /FILTER not running
    int8_t status_sure = -1;        // zeitfang_seconds_sure; -1: not written (no lock held)
};
constexpr size_t max_probes = 4;

struct RunStats {
    uint64_t pulses_sent = 0;  // by the transmitter; highs on the line when replaying
    uint64_t pulses_read = 0;
    Spread edge_delay_ms;         // rising edge to the poll that saw it
    Spread sample_offset_ms;      // sample against 150 ms after the edge
    uint32_t minutes_right = 0;   // time, zone and date as the transmitter sent them
    uint32_t minutes_wrong = 0;   // every other display judged
    bool minutes_judged = false;  // only the simulated transmitter tells the truth
    uint32_t clock_settings = 0;
    uint32_t settings_judged = 0;      // settings held against the true time
    double worst_setting_error_s = 0;  // the largest error of those, in magnitude
    uint32_t settings_off = 0;         // of those, more than setting_tolerance_s off
    MinuteTally each_minute;
    // The program's own counts.
    uint32_t minutes_shown = 0;
    uint32_t spikes_filtered = 0;
    uint32_t resynchronisations = 0;
    // /FILTER reads the line's levels, no sample after an edge: pulses_read is then its own
    // count, and in place of sample_offset_ms stand the samples it sent to the time daemon.
    bool reads_levels = false;
    uint32_t samples_sent = 0;
    // Every second the program named to the time daemon, judged from outside: the distance from
    // the instant the sample stands for (the poll that saw the rise) to the true start of the
    // second it names.
    uint32_t samples_judged = 0;
    uint32_t samples_off = 0;  // of those, more than sample_tolerance_s off
    Spread sample_error_ms;    // in magnitude
    std::array<ReceptionProbe, max_probes> probes{};
    // When things came right, in seconds of the run (-1: never): the end of the first second of
    // the first minute judged right, of the first one that began at or after the moment watched
    // (counted from that moment), and the first clock setting within setting_tolerance_s.
    double first_right_s = -1;
    double first_right_after_watched_s = -1;
    double first_good_setting_s = -1;
    double first_sample_s = -1;  // the rise the first sample stands for
    // A line that faded or stuck was watched (watch_line): the probes hold the view 80 and 100 s
    // into it, first_right_after_watched_s the first right minute after a fade.
    enum class Watched : uint8_t { none, fade, stuck } watched = Watched::none;
};

// A minute of the true time as the run went, for --plot.
struct MinuteRecord {
    // UTC minutes since 1970; on a replay whose recording tells no time, minutes of the run.
    int64_t minute = 0;
    VirtualTime begins = 0;  // before 0 for a minute that began before the run
    // As each minute is judged at its first second; without a truth only whether a minute was
    // put up in it; unjudged where nothing judges it (begun before the run, or past the end of
    // a recording).
    enum State : uint8_t { unjudged, right, wrong, stale, not_shown, shown } state = unjudged;
    uint16_t pulses = 0;  // highs of the line of 40 ms or more whose second lies in it
    uint16_t spikes = 0;  // shorter highs
    // The receiver's own count of seconds read surely, off its screen at the minute's end; -1:
    // none shown.
    int8_t sure_seconds = -1;
};

struct ClockSetting {
    VirtualTime at = 0;
    bool judged = false;
    double error_s = 0;  // the time set minus the true time
};

// The run as --plot draws it: every minute, the clock settings, and histograms of the line's
// highs (their lengths, and where their rises fall against the true second).
struct RunPicture {
    bool time_known = false;  // the minutes are true minutes, not minutes of the run
    std::vector<MinuteRecord> minutes;
    std::vector<ClockSetting> settings;
    static constexpr int length_bin_ms = 5, length_bins = 60;  // 0-300 ms
    std::array<uint32_t, length_bins> lengths{};
    uint32_t lengths_longer = 0;
    static constexpr int phase_bin_ms = 2, phase_from_ms = -100, phase_bins = 150;  // to +200 ms
    std::array<uint32_t, phase_bins> phases{};  // rises of highs of 40 ms or more
    uint32_t phases_outside = 0;
    VirtualTime end = 0;
    RunStats stats;
};

// Watches the minute display, the module's port and the clock settings during a run, as
// it goes: its memory does not grow with the run's length. Call attach before the run and
// finish after it.
class StatsCollector {
  public:
    // status_port: where the receiver reads the module (lpt1_status or lpt2_status).
    void attach(PcsimRun& sim, uint16_t status_port = lpt1_status);
    // Also keeps what --plot draws: one small record a minute of the run.
    void keep_picture() { keep_picture_ = true; }
    // Before attach: the receiver's own view of its reception noted at these moments (up to
    // max_probes, in time order).
    void probe_at(const std::vector<VirtualTime>& moments) { probe_moments_ = moments; }
    // Before attach: the first right minute that begins at or after this moment (a fade's end)
    // is timed from it.
    void watch_from(VirtualTime t) { watched_from_ = t; }
    // Before attach: for a line that fades (the first fade) or sticks, the receiver's view 80
    // and 100 s into it and, after a fade, the first right minute; print_stats shows them.
    void watch_line(const Dcf77Reception& r);
    RunStats finish(PcsimRun& sim);
    // After finish, with keep_picture.
    const RunPicture& picture() const { return picture_; }

  private:
    struct Shown {
        VirtualTime at;
        bool judged = false;
    };
    // A minute of the truth: where it begins in the run, its UTC minute (Unix seconds), and
    // what its first second found on the screen.
    struct TrueMinute {
        VirtualTime from = 0, to = 0;
        int64_t utc = 0;
        enum Seen { right, wrong, stale, not_shown } seen = not_shown;
        bool wrong_display = false;  // a display judged wrong within [from, to)
    };
    void on_screen(PcsimRun& sim);
    // The displays pending, against the time and date rows as they stand (or stood).
    void judge_pending(PcsimRun& sim, const std::string& time_row, const std::string& date_row);
    // The true minute that begins first after t, when the run knows the truth.
    std::optional<TrueMinute> minute_after(PcsimRun& sim, VirtualTime t) const;
    // Every minute whose first second has ended by now, judged from the rows as they stood.
    void judge_minutes_to(PcsimRun& sim, VirtualTime now);
    // Counts those no later display makes wrong.
    void close_minutes(PcsimRun& sim, VirtualTime now, bool all);
    bool shows(const std::string& time_row, const std::string& date_row, int64_t minute_utc) const;
    // A read of the module's port that the program's timing shows in: the first to see the
    // line's new level (the poll that saw an edge), or the first after a busy wait (a sample).
    // One read of the receiver's port: the line's level, the probes and the walk of the line.
    void port_read_seen(PcsimRun& sim, VirtualTime at, bool high, bool after_wait);
    void on_line_read(PcsimRun& sim, VirtualTime at, bool high, bool after_wait);
    uint8_t time_line_row(const SimPc& pc);
    void on_sample(PcsimRun& sim, const SimPc::SecondEdge& e);
    // Where the second that a sample names truly began in the run; none without a truth.
    std::optional<VirtualTime> true_second_start(PcsimRun& sim, int64_t utc_minute,
                                                 uint8_t second) const;
    void take_probe(PcsimRun& sim, ReceptionProbe& p, VirtualTime at);
    std::vector<VirtualTime> probe_moments_;
    std::array<ReceptionProbe, max_probes> probes_{};
    size_t probes_taken_ = 0;
    Histogram sample_errors_us_;
    VirtualTime watched_from_ = -1;
    RunStats::Watched watched_ = RunStats::Watched::none;
    double first_right_s_ = -1, first_right_after_watched_s_ = -1, first_good_setting_s_ = -1;
    double first_sample_s_ = -1;
    uint32_t samples_off_ = 0;
    uint16_t status_port_ = lpt1_status;
    bool line_high_ = false;
    uint8_t time_line_row_ = 0;  // found on the screen: 0 until a count was shown
    void on_clock_call(PcsimRun& sim, const ClockCall& c);
    Histogram delays_us_, offsets_us_;
    uint64_t pulses_read_ = 0;
    VirtualTime seen_at_ = -1, seen_edge_ = -1;
    uint32_t clock_settings_ = 0, settings_judged_ = 0;
    double worst_setting_error_s_ = 0;
    std::string last_minute_text_;
    std::string last_count_;
    std::vector<Shown> pending_;
    uint32_t right_ = 0;
    uint32_t wrong_ = 0;
    uint32_t settings_off_ = 0;
    // The minute judgement: the rows as they stood after the last change, when the HH:MM last
    // changed, and the minutes judged whose displays may still be found wrong.
    std::string time_row_text_, date_row_text_;
    VirtualTime minute_changed_at_ = -1;
    bool minutes_started_ = false;
    std::optional<TrueMinute> next_minute_;
    std::deque<TrueMinute> open_minutes_;
    std::deque<VirtualTime> wrong_displays_;  // not yet given to their minute
    MinuteTally tally_;
    // The picture: minutes on a grid of their own, so that the line's highs find theirs before
    // the minute is judged.
    struct GridMinute {
        int64_t minute = 0;
        VirtualTime begins = 0, length = 0, second = 0;
    };
    GridMinute grid_minute_at(PcsimRun& sim, VirtualTime t) const;
    MinuteRecord& record_of(PcsimRun& sim, int64_t minute);
    void walk_line(PcsimRun& sim, VirtualTime to);
    void read_sure_seconds(PcsimRun& sim, uint8_t time_row);
    void on_high(PcsimRun& sim, const HighStretch& h);
    bool keep_picture_ = false;
    RunPicture picture_;
    LineCensus census_;
    VirtualTime next_walk_ = 0;
};

void print_stats(std::ostream& out, const RunStats& stats);
// The date line as a sound frame of that legal minute shows it, in code page 437.
std::string expected_date_line(const CivilTime& legal);
