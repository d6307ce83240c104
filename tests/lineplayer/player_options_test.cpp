// line-player's command line: both forms of an option, each option once, the edge file and the
// command; and the report it gives after a play.
#include "lineplayer/player_options.hpp"

#include <gtest/gtest.h>

#include "lineplayer/player_report.hpp"

namespace {

using Words = std::vector<std::string>;

TEST(PlayerOptions, BothFormsAndTheCommandAfterTheEdgeFile) {
    for (const Words& front : {Words{"--source", "serial", "--replay-scale", "0.5"},
                               Words{"--source=serial", "--replay-scale=0.5"}}) {
        Words args = front;
        // The second --quiet and the --line after "--" are there on purpose: a parser that read on
        // past the separator would refuse the one as a repeat and the other as unknown.
        for (const char* w : {"--busy", "--invert", "--report=r", "--gpio-lines", "8", "--quiet",
                              "a.edges", "--", "zeitfang", "--line", "/dev/ttyS0:DCD", "--quiet"}) {
            args.emplace_back(w);
        }
        const Result<PlayerOptions> o = take_player_options(args);
        // The refusal is printed on failure, and the test stops before the options are read from a
        // result that has none.
        ASSERT_TRUE(o) << o.refusal();
        EXPECT_EQ(o->source_kind, "serial");
        EXPECT_DOUBLE_EQ(o->replay_scale, 0.5);
        // Each fault switch leaves its name with a comma after it, the last one included.
        EXPECT_EQ(o->faults, "busy,invert,");
        EXPECT_EQ(o->report, "r");
        // The line number stays text in the options, unlike the replay scale, although its range
        // is checked.
        EXPECT_EQ(o->gpio_lines, "8");
        EXPECT_TRUE(o->quiet);
        EXPECT_EQ(o->edge_file, "a.edges");
        // What follows "--" is the command's, options of its own included.
        EXPECT_EQ(o->command, (Words{"zeitfang", "--line", "/dev/ttyS0:DCD", "--quiet"}));
    }
}

TEST(PlayerOptions, RefusedWithOneLineThatNamesTheFault) {
    // A valid remainder is added to each case of the first table, so that the option in front is
    // the only thing wrong with the command line.
    const Words rest{"a.edges", "--", "zeitfang"};
    struct Case {
        Words front;
        std::string refusal;
    };
    // The repeat is caught across the two forms of an option. The number refused is 2^32, one more
    // than 32 bits hold. In the last case the newline and the escape character each become "?",
    // while the printable "[2J" stays.
    const Case cases[] = {
        {{"--source=serial", "--source", "serial"}, "--source: nur einmal"},
        {{"--quiet", "--quiet"}, "--quiet: nur einmal"},
        {{"--sourc", "serial"}, "unbekannte Option »--sourc«"},
        {{"-q"}, "unbekannte Option »-q«"},
        {{"--quiet=yes"}, "--quiet: nimmt keinen Wert"},
        {{"--source=x"}, "--source ist parport, serial oder gpio, nicht x"},
        {{"--replay-scale", "2.5"}, "--replay-scale braucht einen Faktor von 0.5 bis 2, nicht 2.5"},
        {{"--gpio-lines=4294967296"},
         "--gpio-lines braucht eine Zahl von 0 bis 4294967295, nicht 4294967296"},
        {{"--report="}, "--report: der Pfad ist leer"},
        // What was typed is quoted on one line, without control characters.
        {{"--sou\nrce\x1B[2J"}, "unbekannte Option »--sou?rce?[2J«"},
    };
    for (const Case& c : cases) {
        Words args = c.front;
        args.insert(args.end(), rest.begin(), rest.end());
        EXPECT_EQ(take_player_options(args).refusal(), c.refusal) << c.front[0];
    }
    // These are whole command lines, with nothing added. A bare --report has to stand here: with
    // the remainder behind it, it would take "a.edges" as its value.
    const std::pair<Words, std::string> shapes[] = {
        {{"--report"}, "--report: es fehlt der Wert"},
        {{}, "es fehlt die Flankendatei"},
        {{"--", "zeitfang"}, "es fehlt die Flankendatei"},
        {{"a.edges", "zeitfang"}, "vor dem Befehl steht --"},
        {{"a.edges", "--"}, "es fehlt der Befehl"},
    };
    for (const auto& [args, refusal] : shapes) {
        // The refusal labels a failure because one of the cases has no words to name it by.
        EXPECT_EQ(take_player_options(args).refusal(), refusal) << refusal;
    }
}

// Neither the edge file nor the command is given, and that is not refused when help or the version
// is asked for.
TEST(PlayerOptions, HelpAndVersionNeedNothingElse) {
    EXPECT_TRUE(take_player_options({"--quiet", "--help"})->help);
    EXPECT_TRUE(take_player_options({"--version"})->version);
    EXPECT_TRUE(player_usage().starts_with("Aufruf: line-player [OPTION...] FLANKENDATEI -- "));
}

TEST(PlayerReport, TheSummaryLineAndTheReportFile) {
    PlayOutcome o;
    o.wall_s = 12.04;
    o.cpu_s = 0.06;
    o.pulses_played = 12;
    // Out of order on purpose. Sorted they are 0.05, 0.10, 0.25 and 3.5, and the median expected
    // is the upper of the middle two, 0.25. Their count is the number of pulses seen, 4 of 12
    // played.
    o.delays_ms = {0.25, 0.05, 0.10, 3.5};
    o.machine_ms = {0.06, 0.30};
    // 128 + 15, the usual exit status for an end by SIGTERM.
    o.exit_code = 143;
    EXPECT_EQ(summary_line(o),
              "line-player: 12.0 s; 12 Pulse gespielt, 4 gesehen; vom Beginn eines Pulses bis "
              "zur Abfrage, die ihn sah: p50 0.250 ms, p99 3.500 ms, max 3.500 ms; CPU 0.50 % "
              "eines Kerns (0.06 s); Ende mit 143\n");
    // The CPU share is 0.06 / 12.04, or 0.498339 %, which the summary rounds to 0.50. The shares
    // over 0.25 ms count only what is strictly longer: 3.5 alone of four delays gives 0.25, and
    // 0.30 alone of two machine times gives 0.5.
    EXPECT_EQ(report_text(o),
              "wall_s 12.04\ncpu_s 0.06\ncpu_percent 0.498339\npulses_played 12\n"
              "pulses_seen 4\ndelay_p50_ms 0.25\ndelay_p99_ms 3.5\ndelay_max_ms 3.5\n"
              "machine_p50_ms 0.3\nmachine_p99_ms 0.3\nshare_over_0.25ms 0.25\n"
              "machine_share_over_0.25ms 0.5\nexit 143\n");
    // A command that never opened the device has nothing to tell but its end; one that failed
    // at once spent its start's CPU in no time: no share of a core over either.
    EXPECT_EQ(summary_line(PlayOutcome{}),
              "line-player: 0.0 s; 0 Pulse gespielt, 0 gesehen; vom Beginn eines Pulses bis zur "
              "Abfrage, die ihn sah: p50 0.000 ms, p99 0.000 ms, max 0.000 ms; CPU 0.00 s, kein "
              "Anteil (der Lauf ist kürzer als 10 s); Ende mit 0\n");
    PlayOutcome failed;
    failed.wall_s = 0.01;
    // Taken as a share, 0.047 s within 0.01 s would be 470 % of a core.
    failed.cpu_s = 0.047;
    failed.exit_code = 2;
    EXPECT_EQ(summary_line(failed),
              "line-player: 0.0 s; 0 Pulse gespielt, 0 gesehen; vom Beginn eines Pulses bis zur "
              "Abfrage, die ihn sah: p50 0.000 ms, p99 0.000 ms, max 0.000 ms; CPU 0.05 s, kein "
              "Anteil (der Lauf ist kürzer als 10 s); Ende mit 2\n");
    // The key is left out altogether, not written as zero, so whoever reads the report must allow
    // for its absence after a short run.
    EXPECT_EQ(report_text(failed).find("cpu_percent"), std::string::npos) << report_text(failed);
}

}  // namespace
