// What zeitfang(1) says of the code's figures, held to the code that has them: the receiver's
// tunables, the pacing of the line, and every metric of the status file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>

#include "lines/line_pacing.hpp"
#include "platform/linux/status_file.hpp"
#include "timesignal/filter/line_polarity.hpp"
#include "timesignal/reception/reception_tunables.hpp"

namespace {

// The page as a reader reads it: groff's escapes for a fixed space, a minus and a dash as the
// characters they show, every line run into the next.
std::string man_page_text() {
    // The page must be found under ZF_DOCS_DIR, a string literal set by the build. If it can't be
    // opened, the loop below ends at once and the text stays empty, with no error raised here: the
    // callers' own checks have to fail on that.
    std::ifstream in(ZF_DOCS_DIR "/zeitfang.1");
    std::string text;
    std::string line;
    while (std::getline(in, line)) {
        // Source comments of the page are dropped, so a figure that stands only in one doesn't
        // count as said. Other request lines keep their leading macro in the text, so a phrase
        // searched for must not run across one.
        if (line.starts_with(".\\\"")) continue;
        text += line + " ";
    }
    // The first pair spells out its type because the braced pairs after it cannot be deduced by
    // themselves.
    for (const auto& [from, to] :
         {std::pair<std::string, std::string>{"\\ ", " "}, {"\\-", "-"}, {"\\(en", "-"}}) {
        for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size()) {
            text.replace(at, from.size(), to);
        }
    }
    // Runs of spaces as one (no <regex>: GCC 12 warns inside it under the sanitizers).
    std::string single;
    for (const char c : text) {
        // A space is kept only when the last character kept was not one, so "a  b" becomes "a b".
        // This matters where a source line ends in a blank and the joining space follows it.
        if (c != ' ' || single.empty() || single.back() != ' ') single += c;
    }
    return single;
}

// %g gives six significant digits and no trailing zeros: 5.0 is "5", 0.25 is "0.25". From a
// million up it turns to an exponent, "1e+06", which the page would then have to say too.
std::string figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "35, 125, ... and 225 ms, then every 5 ms up to 300 ms": the planned reads of a pulse whose
// end is not reported.
std::string planned_reads_phrase() {
    // The list's length comes from the array, so a planned read added or taken away changes the
    // phrase and the page has to follow.
    std::string text = "planned times after its rise: ";
    const size_t n = std::size(pace_pulse_reads_ms);
    for (size_t k = 0; k < n; ++k) {
        // Nothing stands before the first figure, " and " before the last and a comma before the
        // others: three figures read "35, 45 and 55".
        if (k > 0) text += k + 1 == n ? " and " : ", ";
        text += figure(static_cast<double>(pace_pulse_reads_ms[k]));
    }
    return text + " ms, then every " + figure(static_cast<double>(pace_long_pulse_ns) / 1e6) +
           " ms up to " + figure(static_cast<double>(pace_pulse_reads_end_ns) / 1e6) + " ms";
}

// Each phrase joins the page's own words to a figure worked out from the constant. The words tie
// the number to its sentence, so the same number elsewhere doesn't count. Changing a constant, or
// rewording its sentence, means changing the other side as well.
TEST(ManPage, StatesTheFiguresTheCodeHas) {
    const std::string page = man_page_text();
    // Stops the test on a page that is missing or cut short, before each phrase fails for the same
    // reason.
    ASSERT_GT(page.size(), 10000U);
    // Figures are turned into the page's units first: nanoseconds over 1e6 are ms, over 1e9 are s.
    // The clock's error is the excess over 1000 ms times 1000: a longest second of 1000.2 ms would
    // be 200 ppm.
    const std::string phrases[] = {
        "the rises of the last " + figure(tune::fit_seconds) + " seconds' pulses",
        "a PC clock up to " + figure((tune::longest_second_ms - 1000) * 1000) + " ppm fast or slow",
        "the lock knows the second's place to " + figure(tune::settable_place_error_ms) + " ms",
        "leads the next by a margin (" + figure(tune::decision_margin) + " clear readings; " +
            figure(tune::first_margin) + " for a first time",
        "starts again from its last " + figure(LinePolarity::kept_edges) + " edges",
        figure(static_cast<double>(pace_pulse_end_ns) / 1e6) +
            " ms after a rise for the pulse's end, " +
            figure(static_cast<double>(pace_window_ns) / 1e6) + " ms after the next whole second",
        "at most " + figure(static_cast<double>(pace_report_ns) / 1e9) + " s)",
        "every " + figure(static_cast<double>(pace_close_ns) / 1e6) + " ms within " +
            figure(static_cast<double>(pace_window_ns) / 1e6) + " ms of a whole second",
        "every " + figure(static_cast<double>(pace_far_ns) / 1e6) + " ms elsewhere",
        "at most " + figure(tune::sample_early_ms) + " ms before its second's place and " +
            figure(tune::sample_late_ms) + " ms after it",
        "know the place to " + figure(tune::sample_place_error_ms) + " ms",
        "given no pulse for " + figure(tune::dead_line_seconds) + " seconds",
        planned_reads_phrase(),
        "every high for " + figure(static_cast<double>(pace_long_high_memory_ns) / 1e9) +
            " s after one that lasted longer",
        "once " + figure(pace_starts_held) + " beginnings in a row have come whole seconds apart",
        "read once " + figure(static_cast<double>(pace_fall_before_ns) / 1e6) +
            " ms before the next beginning is due, then every " +
            figure(static_cast<double>(pace_fall_close_ns) / 1e6) + " ms from " +
            figure(static_cast<double>(pace_fall_early_ns) / 1e6) +
            " ms before the next beginning is due to " +
            figure(static_cast<double>(pace_fall_late_ns) / 1e6) + " ms after it, then every " +
            figure(static_cast<double>(pace_fall_wide_ns) / 1e6) + " ms up to " +
            figure(static_cast<double>(pace_fall_widest_ns) / 1e6) + " ms after it",
        figure(static_cast<double>(pace_dropout_read_ns) / 1e6) + " ms after it and every " +
            figure(static_cast<double>(pace_dropout_poll_ns) / 1e6) + " ms up to " +
            figure(static_cast<double>(pace_pulse_end_ns) / 1e6) + " ms after the beginning",
        "Where none has kept the place for " + figure(pace_fall_seconds) + " seconds",
    };
    for (const std::string& phrase : phrases) {
        EXPECT_NE(page.find(phrase), std::string::npos) << "zeitfang(1) does not say: " << phrase;
    }
}

// The two sets are compared whole, so a metric the page leaves out fails as surely as one the page
// names and the program doesn't write.
TEST(ManPage, NamesEveryMetricOfTheStatusFileAndNoOther) {
    StatusFigures all;
    // Only names are compared, so the values are arbitrary. A metric that is written only when its
    // figure is set must have that figure set here, or it is missing from the written names.
    all.minutes_not_shown = 1;
    all.last_minute_utc_s = 1;
    all.last_minute_shown_at = 1;
    all.lock_held = true;
    all.seconds_sure_last_minute = 1;
    all.phase_spread_ms = 1;
    all.spikes = 1;
    all.zero_pulse_ms = 1;
    all.one_pulse_ms = 1;
    all.spikes_last_minute = 1;
    all.lock_state = "time";
    all.decision_margin = 1;
    all.line_inverted = false;
    all.outputs = {{"/run/zeitfang/dcf.sock", 1, 0}};
    std::set<std::string> written;
    std::istringstream text(prometheus_text(all));
    for (std::string line; std::getline(text, line);) {
        // The name starts after the seven characters of "# TYPE " and runs to the next space: in
        // "# TYPE zeitfang_x gauge" that space is at 17, which leaves 10 characters.
        if (line.starts_with("# TYPE ")) written.insert(line.substr(7, line.find(' ', 7) - 7));
    }
    std::set<std::string> named;
    const std::string page = man_page_text();
    // Every "zeitfang_" followed by lower-case letters and underscores, ending in a letter.
    const std::string prefix = "zeitfang_";
    for (size_t at = page.find(prefix); at != std::string::npos; at = page.find(prefix, at + 1)) {
        size_t end = at + prefix.size();
        // A digit or capital ends the name, so "zeitfang_a2" would be read as "zeitfang_a". Metric
        // names have to keep to lower-case letters and underscores for this test to match them.
        while (end < page.size() && ((page[end] >= 'a' && page[end] <= 'z') || page[end] == '_')) {
            ++end;
        }
        while (end > at + prefix.size() && page[end - 1] == '_') --end;
        // A bare prefix in the text, with no letters after it, is no metric and is passed over.
        if (end > at + prefix.size()) named.insert(page.substr(at, end - at));
    }
    EXPECT_EQ(named, written);
}

}  // namespace
