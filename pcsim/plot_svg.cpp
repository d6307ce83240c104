/*
 * Draws a finished run, handed over as a RunPicture, as one SVG image of fixed size.
 * write_plot_svg writes the frame and the title, then calls one function per panel with the y of
 * the panel's top edge. The panels send their shapes through Svg straight to the stream, so later
 * shapes cover earlier ones. The upper panels share one TimeAxis and line up minute by minute; the
 * two histograms at the bottom have scales of their own. Headings sit above a panel's top and
 * labels below or to the left of it, so moving a panel means leaving room for both.
 */
#include "pcsim/plot_svg.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>

#include "calendar/legal_time.hpp"

namespace {

// The plots span x from 80 to 1180. The margin on the left is the wider one because the labels of
// the vertical scales end at left - 6.
constexpr double width = 1200, left = 80, right = 1180;
constexpr const char* colour_green = "#2e9d4f";
constexpr const char* colour_red = "#d62728";
constexpr const char* colour_blue = "#1f77b4";

// Every value reaches snprintf as a double, so f may use only conversions such as %.0f and %g,
// even for counts; %d would be undefined behaviour. Values that f does not use are ignored, and
// text beyond 255 characters is cut off.
std::string format(const char* f, double a = 0, double b = 0, double c = 0, double d = 0) {
    char text[256];
    std::snprintf(text, sizeof text, f, a, b, c, d);
    return text;
}

// A number for an attribute: short, with no exponent.
std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", v);
    std::string s = text;
    // Whole numbers lose their ".0", so 12.0 is written as 12 while 12.34 becomes 12.3.
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    // A small negative value such as -0.04 prints as "-0.0" and is cut to "-0"; it is written as
    // plain 0.
    return s == "-0" ? "0" : s;
}

// For text between tags only. Quotes pass through unchanged, so the result does not belong in an
// attribute. Text that already holds an entity would be escaped a second time.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += c;
        }
    }
    return out;
}

// Holds a reference to the stream, which must outlive it. Coordinates are in pixels with y growing
// downwards, and the y of a text is its baseline, not its top.
struct Svg {
    std::ostream& out;
    void text(double x, double y, const std::string& s, const char* anchor = "start", int size = 12,
              const char* weight = "normal") {
        out << "<text x=\"" << num(x) << "\" y=\"" << num(y) << "\" text-anchor=\"" << anchor
            << "\" font-size=\"" << size << "\" font-weight=\"" << weight << "\">" << escaped(s)
            << "</text>\n";
    }
    void rect(double x, double y, double w, double h, const char* fill,
              const std::string& title = "", const char* css_class = nullptr) {
        // SVG does not allow a negative width or height, so such a size is drawn as 0.
        out << "<rect x=\"" << num(x) << "\" y=\"" << num(y) << "\" width=\""
            << num(std::max(w, 0.0)) << "\" height=\"" << num(std::max(h, 0.0)) << "\" fill=\""
            << fill << '"';
        if (css_class) out << " class=\"" << css_class << '"';
        if (title.empty()) {
            out << "/>\n";
        } else {
            // A title element inside the shape is what viewers show as a tooltip; this is how
            // single minutes, bars and settings carry their details.
            out << "><title>" << escaped(title) << "</title></rect>\n";
        }
    }
    void line(double x1, double y1, double x2, double y2, const char* stroke = "#000000",
              double stroke_width = 1) {
        out << "<line x1=\"" << num(x1) << "\" y1=\"" << num(y1) << "\" x2=\"" << num(x2)
            << "\" y2=\"" << num(y2) << "\" stroke=\"" << stroke << "\" stroke-width=\""
            << num(stroke_width) << "\"/>\n";
    }
};

// The minute's name: HH:MM of German legal time, or the minute of the run (+H:MM).
std::string minute_name(const RunPicture& p, int64_t minute) {
    // Without a known time the minute counts from the start of the run; otherwise it counts UTC
    // minutes since 1970, hence the factor 60 below.
    if (!p.time_known) {
        // The division is done in whole numbers first because %.0f rounds: minute 119 must give
        // +1:59, and 119 / 60.0 would print as 2.
        const int64_t hours = minute / 60;  // whole hours of the run
        return format("+%.0f:%02.0f", static_cast<double>(hours), static_cast<double>(minute % 60));
    }
    const CivilTime t = berlin_legal_from_utc(minute * 60);
    return format("%02.0f:%02.0f", t.hour, t.minute);
}

// Takes a UTC minute, so it makes sense only when the run's time is known; the date is that of
// German legal time and can differ from the UTC date around midnight.
std::string date_name(int64_t minute) {
    const CivilTime t = berlin_legal_from_utc(minute * 60);
    return format("%04.0f-%02.0f-%02.0f", t.year, t.month, t.day);
}

const char* zone_name(int64_t minute) {
    return berlin_is_summer(minute * 60) ? "MESZ" : "MEZ";
}

// How one state of a minute appears, both as a bar and in the legend.
struct StateLook {
    MinuteRecord::State state;
    const char* name;       // in the legend and the minute's title
    const char* css_class;  // for those who read the picture as text
    const char* colour;
};

// The order here is the order of the legend. Keep "unjudged" last: look_of falls back on the last
// entry for a state it does not find.
constexpr StateLook looks[] = {
    {MinuteRecord::right, "shown right", "right", "#2e9d4f"},
    {MinuteRecord::wrong, "shown wrong", "wrong", "#d62728"},
    {MinuteRecord::stale, "an earlier minute left standing", "stale", "#ff7f0e"},
    {MinuteRecord::shown, "shown (no truth to judge)", "shown", "#1f77b4"},
    {MinuteRecord::not_shown, "not shown", "unshown", "#bbbbbb"},
    {MinuteRecord::unjudged, "not judged", "unjudged", "#eeeeee"},
};

const StateLook& look_of(MinuteRecord::State s) {
    for (const StateLook& l : looks) {
        if (l.state == s) return l;
    }
    return looks[std::size(looks) - 1];
}

// Every how many minutes a time line gets a label: at most about 14 labels.
int64_t label_step(double minutes) {
    // The first step that gives 14 labels or fewer wins. For a day, 1440 / 60 is 24 and too many,
    // 1440 / 120 is 12, so a label comes every two hours.
    for (const int64_t step : {1, 2, 5, 10, 15, 30, 60, 120, 180, 360, 720, 1440, 10080}) {
        if (minutes / static_cast<double>(step) <= 14) return step;
    }
    // Runs of more than 14 weeks get a label every 30 days.
    return 43200;
}

// A round top for an axis that must reach v.
double nice_top(double v) {
    // Tries 1, 2, 5, 10, 20, 50 and so on, and returns the first that reaches v: 37 gives 50.
    // Anything up to 1 gives 1.
    for (double scale = 1;; scale *= 10) {
        for (const double m : {1.0, 2.0, 5.0}) {
            if (m * scale >= v) return m * scale;
        }
    }
}

// Maps virtual time to x. With an end of 60 s, second 15 lies at 80 + 1100 * 0.25 = 355. Times
// outside the run are clamped to the edges, so a minute that began before the start is drawn from
// the left edge. end_us must be greater than 0, as it is a divisor.
struct TimeAxis {
    double end_us;
    double x(VirtualTime t) const {
        return left + (right - left) * std::clamp(static_cast<double>(t) / end_us, 0.0, 1.0);
    }
};

void minutes_panel(Svg& svg, const RunPicture& p, const TimeAxis& axis, double top) {
    svg.text(left, top - 8, "Minutes of the run, judged from the screen against the true time",
             "start", 13, "bold");
    const double h = 34;
    // Edges on whole pixels: a day's minutes are narrower than one, and blended they lose
    // their colours.
    svg.out << "<g shape-rendering=\"crispEdges\">\n";
    for (size_t i = 0; i < p.minutes.size(); ++i) {
        const MinuteRecord& m = p.minutes[i];
        // A record holds only its beginning; it lasts until the next one begins, or to the end of
        // the run. This needs the minutes in time order.
        const VirtualTime to = i + 1 < p.minutes.size() ? p.minutes[i + 1].begins : p.end;
        // Minutes wholly before or after the run would otherwise collapse into slivers at the
        // edges.
        if (to <= 0 || m.begins >= p.end) continue;
        // A little wider than the minute, so that no seam shows between neighbours.
        const StateLook& look = look_of(m.state);
        svg.rect(axis.x(m.begins), top, axis.x(to) - axis.x(m.begins) + 0.5, h, look.colour,
                 minute_name(p, m.minute) + " " + look.name, look.css_class);
    }
    svg.out << "</g>\n";
    // The labels: HH:MM under the minutes they name.
    const int64_t step = label_step(static_cast<double>(p.minutes.size()));
    for (const MinuteRecord& m : p.minutes) {
        // A label stands where the minute is a multiple of the step, not at every step-th bar.
        // With a known time these are multiples in UTC, so a step of 120 shows odd hours during
        // German winter time: 12:00 UTC is labelled 13:00. A minute that began before the run gets
        // no label.
        if (m.begins < 0 || m.begins >= p.end || ((m.minute % step) + step) % step != 0) continue;
        const double x = axis.x(m.begins);
        svg.line(x, top + h, x, top + h + 5);
        svg.text(x, top + h + 18, minute_name(p, m.minute), "middle", 11);
    }
    // The legend: the states this run has.
    double x = left;
    for (const StateLook& l : looks) {
        bool used = false;
        for (const MinuteRecord& m : p.minutes) used = used || m.state == l.state;
        if (!used) continue;
        svg.rect(x, top + h + 28, 12, 12, l.colour);
        svg.text(x + 17, top + h + 38, l.name, "start", 11);
        // The width of a text is not known here, so it is estimated at 6.5 pixels a character:
        // "shown right" moves the next entry by 40 + 71.5 = 111.5.
        x += 40 + 6.5 * static_cast<double>(std::string(l.name).size());
    }
}

void settings_panel(Svg& svg, const RunPicture& p, const TimeAxis& axis, double top) {
    const double h = 70, mid = top + h / 2;
    double worst_ms = 0;
    int judged = 0;
    for (const ClockSetting& s : p.settings) {
        // Settings without a known true time count in the heading's total, but not in the worst
        // error.
        if (!s.judged) continue;
        ++judged;
        worst_ms = std::max(worst_ms, std::fabs(s.error_s) * 1000);
    }
    std::string heading = format("Clock settings: %.0f", static_cast<double>(p.settings.size()));
    if (judged > 0) heading += format(", at most %.0f ms off the true time", worst_ms);
    svg.text(left, top - 8, heading, "start", 13, "bold");
    // The scale reaches at least 10 ms either way, so errors of a millisecond do not look large.
    const double scale_ms = nice_top(std::max(worst_ms, 10.0));
    svg.rect(left, top, right - left, h, "#f4f4f4");
    svg.line(left, mid, right, mid, "#999999");
    svg.text(left - 6, top + 10, format("+%g ms", scale_ms), "end", 10);
    svg.text(left - 6, mid + 4, "0", "end", 10);
    svg.text(left - 6, top + h, format("-%g ms", scale_ms), "end", 10);
    for (const ClockSetting& s : p.settings) {
        // Fast is up, and since y grows downwards the error is subtracted. With a scale of 50 ms,
        // an error of +37 ms lies 0.74 * 35 = 25.9 pixels above the middle. Unjudged settings sit
        // on the middle line, and their title names no error.
        const double y = s.judged ? mid - (s.error_s * 1000 / scale_ms) * (h / 2) : mid;
        const std::string title = s.judged
                                      ? format("set at %.1f s, %+.1f ms off",
                                               static_cast<double>(s.at) / 1e6, s.error_s * 1000)
                                      : format("set at %.1f s", static_cast<double>(s.at) / 1e6);
        svg.out << "<circle cx=\"" << num(axis.x(s.at)) << "\" cy=\""
                << num(std::clamp(y, top, top + h)) << "\" r=\"2.5\" fill=\"#000000\"><title>"
                << escaped(title) << "</title></circle>\n";
    }
}

// A series per minute as a polyline, one point in the middle of each minute.
void polyline(Svg& svg, const RunPicture& p, const TimeAxis& axis, double top, double h,
              double scale, const char* colour, bool sure) {
    std::string points;
    // Stops one short of the end, because a minute's end is taken from the next record; the last
    // minute never gets a point.
    for (size_t i = 0; i + 1 < p.minutes.size(); ++i) {
        const MinuteRecord& m = p.minutes[i];
        const VirtualTime to = p.minutes[i + 1].begins;
        // The minutes the run saw only part of are left out.
        if (m.begins < 0 || to > p.end) continue;
        const double v = sure ? m.sure_seconds : m.pulses;
        // A negative value means that there is no reading for this minute. It is skipped and the
        // line runs straight on to the next point.
        if (v < 0) continue;
        // Values above the scale are held at the top edge of the panel.
        points += num((axis.x(m.begins) + axis.x(to)) / 2) + "," +
                  num(top + h - std::min(v, scale) / scale * h) + " ";
    }
    if (points.empty()) return;
    svg.out << "<polyline fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\" points=\""
            << points << "\"/>\n";
}

void per_minute_panel(Svg& svg, const RunPicture& p, const TimeAxis& axis, double top) {
    bool any_sure = false;
    double most_spikes = 0;
    for (const MinuteRecord& m : p.minutes) {
        // One minute with a reading of the receiver is enough to name the green line in the
        // heading. Without any, the second polyline call below finds no points and draws nothing.
        any_sure = any_sure || m.sure_seconds >= 0;
        most_spikes = std::max(most_spikes, static_cast<double>(m.spikes));
    }
    svg.text(left, top - 8,
             any_sure ? "Per minute: highs of the line of 40 ms or more (grey), seconds the "
                        "receiver read surely (green)"
                      : "Per minute: highs of the line of 40 ms or more (pulses; 59 a minute)",
             "start", 13, "bold");
    const double h = 80;
    svg.rect(left, top, right - left, h, "#f4f4f4");
    for (const double v : {0.0, 30.0, 60.0}) {
        const double y = top + h - v / 60 * h;
        svg.line(left, y, right, y, "#dddddd");
        svg.text(left - 6, y + 4, num(v), "end", 10);
    }
    polyline(svg, p, axis, top, h, 60, "#777777", false);
    polyline(svg, p, axis, top, h, 60, colour_green, true);

    const double top2 = top + h + 34;
    // At least 1, so a run without spikes still gets a scale and the bars never divide by 0.
    const double scale = nice_top(std::max(most_spikes, 1.0));
    svg.text(left, top2 - 8, "Spikes per minute (highs of the line shorter than 40 ms)", "start",
             13, "bold");
    svg.rect(left, top2, right - left, 50, "#f4f4f4");
    svg.text(left - 6, top2 + 10, num(scale), "end", 10);
    svg.text(left - 6, top2 + 50, "0", "end", 10);
    for (size_t i = 0; i < p.minutes.size(); ++i) {
        const MinuteRecord& m = p.minutes[i];
        if (m.spikes == 0) continue;
        const VirtualTime to = i + 1 < p.minutes.size() ? p.minutes[i + 1].begins : p.end;
        const double bar = static_cast<double>(m.spikes) / scale * 50;
        // At least one pixel wide: over a day a minute measures only 1100 / 1440 = 0.76 pixels,
        // and a lone spike would be hard to see.
        svg.rect(axis.x(m.begins), top2 + 50 - bar, std::max(axis.x(to) - axis.x(m.begins), 1.0),
                 bar, colour_red);
    }
}

template <size_t N>
void histogram(Svg& svg, const std::array<uint32_t, N>& bins, double from_ms, double bin_ms,
               double x0, double x1, double top, const std::string& heading,
               const std::string& note, double label_every_ms) {
    // Bars are scaled to the fullest bin, which fills the whole height, so heights cannot be
    // compared between two histograms. The exact counts are in the bars' titles.
    const double h = 150;
    svg.text(x0, top - 8, heading, "start", 13, "bold");
    svg.rect(x0, top, x1 - x0, h, "#f4f4f4");
    const double most = static_cast<double>(*std::max_element(bins.begin(), bins.end()));
    const double bar_w = (x1 - x0) / static_cast<double>(N);
    for (size_t i = 0; i < N; ++i) {
        // Also guards the division below: if all bins are empty, most is 0, but no bin gets that
        // far.
        if (bins[i] == 0) continue;
        const double bar = static_cast<double>(bins[i]) / most * h;
        const double from = from_ms + bin_ms * static_cast<double>(i);
        svg.rect(x0 + bar_w * static_cast<double>(i), top + h - bar, bar_w, bar, colour_blue,
                 format("%.0f-%.0f ms: %.0f", from, from + bin_ms, bins[i]));
    }
    const double span = bin_ms * static_cast<double>(N);
    // The labels start at the first multiple of label_every_ms that is not below from_ms: from
    // -120 with a label every 50, ceil(-2.4) * 50 gives -100.
    for (double v = std::ceil(from_ms / label_every_ms) * label_every_ms; v <= from_ms + span;
         v += label_every_ms) {
        const double x = x0 + (v - from_ms) / span * (x1 - x0);
        svg.line(x, top + h, x, top + h + 5);
        svg.text(x, top + h + 17, format("%g ms", v), "middle", 10);
    }
    svg.text(x0, top + h + 34, note, "start", 11);
}

}  // namespace

void write_plot_svg(std::ostream& out, const RunPicture& p) {
    const double height = 760;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width) << "\" height=\""
        << num(height) << "\" viewBox=\"0 0 " << num(width) << ' ' << num(height)
        << "\" font-family=\"sans-serif\">\n";
    Svg svg{out};
    svg.rect(0, 0, width, height, "#ffffff");
    // A run of length 0 counts as one microsecond, which keeps the axis from dividing by 0.
    const TimeAxis axis{static_cast<double>(std::max<VirtualTime>(p.end, 1))};

    // The title: when, and what the statistics say.
    std::string when = format("%.0f s of virtual time", static_cast<double>(p.end) / 1e6);
    if (p.time_known && !p.minutes.empty()) {
        const int64_t first = p.minutes.front().minute, last = p.minutes.back().minute;
        // The second date appears only if the run crosses midnight in legal time. The zone is that
        // of the last minute, so a run across a clock change names the new one.
        when = date_name(first) + " " + minute_name(p, first) + " to " +
               (date_name(first) == date_name(last) ? "" : date_name(last) + " ") +
               minute_name(p, last) + " " + zone_name(last) + ", " + when;
    }
    svg.text(left, 26, "Reception on the simulated PC: " + when, "start", 16, "bold");
    const RunStats& st = p.stats;
    std::string summary = format("minutes shown %.0f", st.minutes_shown);
    // The tally is left out when no minute was judged, instead of showing a row of zeros.
    if (st.each_minute.judged > 0) {
        const MinuteTally& m = st.each_minute;
        summary += format("; each minute at its first second: right %.0f, wrong %.0f, stale %.0f",
                          m.right, m.wrong, m.stale) +
                   format(", not shown %.0f of %.0f", m.not_shown, m.judged);
    }
    summary += format("; pulses sent %.0f", static_cast<double>(st.pulses_sent));
    svg.text(left, 46, summary, "start", 12);

    minutes_panel(svg, p, axis, 86);
    settings_panel(svg, p, axis, 200);
    per_minute_panel(svg, p, axis, 312);

    // The totals start with the values that fell outside the bins, so the note under a histogram
    // can name more than its bars add up to.
    uint32_t highs = p.lengths_longer, pulses = p.phases_outside;
    for (const uint32_t n : p.lengths) highs += n;
    for (const uint32_t n : p.phases) pulses += n;
    const double mid = (left + right) / 2;
    // The lower part is split at x = 630 with a gap of 60: lengths from 80 to 600, phases from 660
    // to 1180. From a top of 540 the bars end at 690 and the note at 724, inside the height of
    // 760.
    histogram(svg, p.lengths, 0, RunPicture::length_bin_ms, left, mid - 30, 540,
              "Lengths of the line's highs",
              format("%.0f highs, %.0f longer than 300 ms", highs, p.lengths_longer), 50);
    histogram(svg, p.phases, RunPicture::phase_from_ms, RunPicture::phase_bin_ms, mid + 30, right,
              540, "Rises of the pulses against the true second",
              format("%.0f pulses (40 ms or more), %.0f outside -100 to +200 ms", pulses,
                     p.phases_outside),
              50);
    out << "</svg>\n";
}
