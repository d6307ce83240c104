// --plot: the picture holds the minutes as the screen showed them, the clock settings as they
// were made, and the line's highs as the line had them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "pcsim/plot_svg.hpp"
#include "receiver_harness.hpp"

namespace {

struct PlottedRun {
    RunStats stats;
    RunPicture picture;
    std::string svg;
    std::vector<Edge> line;  // the whole line of the run (a test's line forgets nothing)
};

PlottedRun plotted(const PcsimOptions& options, const std::string& args) {
    PcsimRun sim;
    set_up_or_throw(options, sim);
    StatsCollector collector;
    collector.keep_picture();
    collector.attach(sim);
    run_program(
        sim.pc, [&] { zeitfang_program(sim.receiver); }, args);
    PlottedRun run;
    run.stats = collector.finish(sim);
    run.picture = collector.picture();
    std::ostringstream svg;
    write_plot_svg(svg, run.picture);
    run.svg = svg.str();
    run.line = sim.line->edges();
    return run;
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

const MinuteRecord* minute_named(const RunPicture& p, int hour, int minute) {
    for (const MinuteRecord& m : p.minutes) {
        const CivilTime t = berlin_legal_from_utc(m.minute * 60);
        if (t.hour == hour && t.minute == minute) return &m;
    }
    return nullptr;
}

TEST(Plot, HoldsTheMinutesTheSettingsAndTheLineAsTheRunHadThem) {
    // Ten minutes from 12:00:30 with spikes; the line dead from 250 s on, 40 s into 12:04.
    PcsimOptions o = receiver_options("2026-12-24 12:00:30", 630, "1 /FILTER");
    o.reception.seed = 4;
    o.reception.spikes_per_minute = 6;
    o.reception.stuck_level = false;
    o.reception.stuck_at = seconds(250);
    PlottedRun with_gap = plotted(o, "1 /FILTER");
    const RunPicture& p = with_gap.picture;

    // 12:00 (begun before the run) to 12:11 (begun at its end), each once, a minute apart.
    ASSERT_EQ(p.minutes.size(), 12u);
    for (size_t i = 1; i < p.minutes.size(); ++i) {
        EXPECT_EQ(p.minutes[i].begins - p.minutes[i - 1].begins, 60 * us_per_second);
    }
    EXPECT_EQ(p.minutes[0].begins, -30 * us_per_second);
    ASSERT_NE(minute_named(p, 12, 4), nullptr);
    // 12:00 began before the run; the mark after 12:01 put the first minute up; 12:05 was read
    // before the fade, and from 12:06 on no minute stands on the screen.
    EXPECT_EQ(minute_named(p, 12, 0)->state, MinuteRecord::unjudged);
    EXPECT_EQ(minute_named(p, 12, 1)->state, MinuteRecord::not_shown);
    EXPECT_EQ(minute_named(p, 12, 2)->state, MinuteRecord::right);
    EXPECT_EQ(minute_named(p, 12, 5)->state, MinuteRecord::right);
    EXPECT_EQ(minute_named(p, 12, 6)->state, MinuteRecord::not_shown);
    EXPECT_EQ(minute_named(p, 12, 10)->state, MinuteRecord::not_shown);

    // The picture says what the statistics say, minute by minute.
    EXPECT_EQ(occurrences(with_gap.svg, "class=\"right\""), with_gap.stats.each_minute.right);
    EXPECT_EQ(occurrences(with_gap.svg, "class=\"wrong\""), 0u);
    EXPECT_EQ(occurrences(with_gap.svg, "<title>12:02 shown right</title>"), 1u);
    EXPECT_EQ(occurrences(with_gap.svg, "<title>12:01 not shown</title>"), 1u);
    EXPECT_EQ(occurrences(with_gap.svg, "class=\"stale\""), with_gap.stats.each_minute.stale);
    EXPECT_EQ(p.settings.size(), with_gap.stats.clock_settings);
    for (const ClockSetting& s : p.settings) EXPECT_LE(std::fabs(s.error_s), 0.02);

    // The highs, counted apart from the census: spikes a minute, pulses, and their lengths.
    uint32_t spikes = 0, pulses = 0, highs_counted = 0;
    for (size_t i = 1; i < with_gap.line.size(); ++i) {
        const Edge &rise = with_gap.line[i - 1], &fall = with_gap.line[i];
        // The first minute began before the run: its highs before the start are not the run's.
        if (!rise.level || fall.level || rise.at < 0 || fall.at > seconds(630)) continue;
        (fall.at - rise.at < 40'000 ? spikes : pulses) += 1;
    }
    uint32_t spikes_seen = 0, pulses_seen = 0;
    for (const MinuteRecord& m : p.minutes) {
        spikes_seen += m.spikes;
        pulses_seen += m.pulses;
    }
    for (const uint32_t n : p.lengths) highs_counted += n;
    EXPECT_GE(spikes, 15u);
    EXPECT_EQ(spikes_seen, spikes);
    EXPECT_EQ(pulses_seen, pulses);
    EXPECT_EQ(highs_counted, spikes + pulses);
    // Each whole minute with the line alive carries 59 pulses, the one it died in fewer.
    EXPECT_EQ(minute_named(p, 12, 2)->pulses, 59);
    EXPECT_EQ(minute_named(p, 12, 4)->pulses, 40);
    EXPECT_EQ(minute_named(p, 12, 5)->pulses, 0);
    // The seconds the receiver's register says it read surely, at each minute's end: most of
    // a minute with a few spikes; on the dead line only the mark's, where the mark belongs.
    EXPECT_GE(minute_named(p, 12, 3)->sure_seconds, 50);
    EXPECT_EQ(minute_named(p, 12, 7)->sure_seconds, 1);
    // The transmitter's pulses rise on the second.
    const size_t on_the_second =
        static_cast<size_t>(-RunPicture::phase_from_ms / RunPicture::phase_bin_ms);
    EXPECT_EQ(p.phases[on_the_second], pulses);
}

TEST(Plot, TheWrongAndStaleMinutesOfThePlainReceiverAreThere) {
    // Frames with a bit turned over are shown as read; a line gone dead leaves its last
    // minute standing.
    PcsimOptions o = receiver_options("2026-12-24 12:00:30", 900, "1");
    for (const double at : {200, 320, 440, 560}) o.reception.flips.push_back({seconds(at), {21}});
    o.reception.stuck_level = false;
    o.reception.stuck_at = seconds(700);
    const PlottedRun run = plotted(o, "1");
    const MinuteTally& each = run.stats.each_minute;
    ASSERT_GT(each.wrong, 3u);
    ASSERT_GT(each.stale, 1u);
    EXPECT_EQ(occurrences(run.svg, "class=\"wrong\""), each.wrong);
    EXPECT_EQ(occurrences(run.svg, "class=\"stale\""), each.stale);
    EXPECT_EQ(occurrences(run.svg, "class=\"right\""), each.right);
    EXPECT_EQ(occurrences(run.svg, "class=\"unshown\""), each.not_shown);
    // The plain receiver has no register on its screen.
    for (const MinuteRecord& m : run.picture.minutes) EXPECT_EQ(m.sure_seconds, -1);
}

}  // namespace
