// pcsim's command line: what it takes, and a clear refusal of what it cannot use.
#include "pcsim/pcsim_options.hpp"

#include <gtest/gtest.h>

namespace {

// The arguments begin with the first option, without the name of pcsim itself. The Result tests
// true when the line was accepted; otherwise refusal() holds the message that the tests compare.
Result<PcsimOptions> parse(const std::vector<std::string>& args) {
    return parse_pcsim_options(args);
}

// One long command line sets many options at once, with each value as a separate argument, and the
// checks then follow the values into the fields. Times typed in seconds arrive as whole
// microseconds.
TEST(PcsimOptions, ReadsEveryOption) {
    const Result<PcsimOptions> p = parse({"--headless",
                                          "--start",
                                          "2026-12-24 23:57:30.5",
                                          "--clock",
                                          "1992-12-24 12:00",
                                          "--until",
                                          "200",
                                          "--keys",
                                          "1=0,2=x,2.5=ESC,3=F1,4=\xC3\xA4",
                                          "--receiver",
                                          "2",
                                          "--seed",
                                          "9",
                                          "--jitter",
                                          "20",
                                          "--spikes",
                                          "0.5",
                                          "--lose",
                                          "10,20.5",
                                          "--stuck",
                                          "high@30",
                                          "--leap-second",
                                          "2016-12-31 23:59",
                                          "--invert",
                                          "--clock-log",
                                          "c.log",
                                          "--port-log",
                                          "p.log",
                                          "zeitfang",
                                          "1",
                                          "/NOADJUST"});
    // Stops here with the refusal as the message, because the lines below dereference the result.
    ASSERT_TRUE(p) << p.refusal();
    const PcsimOptions& o = *p;
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.start->hour, 23);
    // The typed 30.5 seconds are split: the whole second stays in the civil time and the 0.5 goes
    // to start_fraction_s.
    EXPECT_EQ(o.start->second, 30);
    EXPECT_DOUBLE_EQ(*o.start_fraction_s, 0.5);
    EXPECT_EQ(o.clock->year, 1992);
    EXPECT_EQ(*o.until, 200 * us_per_second);
    // The count must be right before the keys are indexed, hence ASSERT and not EXPECT.
    ASSERT_EQ(o.keys.size(), 5u);
    EXPECT_EQ(o.keys[0].codes, std::vector<uint8_t>{'0'});
    EXPECT_EQ(o.keys[2].codes, std::vector<uint8_t>{27});
    // A function key is two codes, as DOS delivers it: a zero first, then the scan code, 0x3B for
    // F1.
    EXPECT_EQ(o.keys[3].codes, (std::vector<uint8_t>{0, 0x3B}));
    EXPECT_EQ(o.keys[4].codes, std::vector<uint8_t>{0x84});  // ä in code page 437
    // 2.5 seconds are 2,500,000 microseconds.
    EXPECT_EQ(o.keys[2].at, 2'500'000);
    EXPECT_EQ(o.receiver_port, 2);
    EXPECT_EQ(o.reception.seed, 9u);
    EXPECT_EQ(o.reception.lose, (std::vector<VirtualTime>{10'000'000, 20'500'000}));
    // "high@30" is split at the @: the level goes here as true, the time to stuck_at as 30,000,000
    // microseconds.
    EXPECT_EQ(*o.reception.stuck_level, true);
    EXPECT_TRUE(o.invert);
    EXPECT_EQ(o.reception.stuck_at, 30'000'000);
    // The minute is read as UTC and kept as Unix seconds of its beginning: 2017-01-01 00:00 UTC is
    // 1483228800, and 60 less is 23:59.
    EXPECT_EQ(*o.leap_second_minute, 1483228740);
    EXPECT_EQ(o.program, Program::zeitfang);
    EXPECT_EQ(o.program_arguments, (std::vector<std::string>{"1", "/NOADJUST"}));
}

// A leading sign makes the value an offset in seconds from the host's clock, anything else a date.
// Only the field of the form that was typed is set, so a caller can tell the two apart by which
// one is present.
TEST(PcsimOptions, StartRelativeToTheHostsClock) {
    const auto ahead = parse({"--start", "+0.25", "zeitfang"});
    ASSERT_TRUE(ahead) << ahead.refusal();
    EXPECT_FALSE(ahead->start);
    EXPECT_EQ(ahead->start_ahead_s, 0.25);
    const auto fixed = parse({"--start=2026-01-01 00:00", "zeitfang"});
    ASSERT_TRUE(fixed) << fixed.refusal();
    EXPECT_TRUE(fixed->start);
    EXPECT_FALSE(fixed->start_ahead_s);
}

TEST(PcsimOptions, EitherFormEachOptionOnce) {
    // The other options are well formed, so the refusal can only come from the empty value after
    // "--ntp-log=".
    const Result<PcsimOptions> joined =
        parse({"--until=5", "--keys=1=ESC", "--stats", "--seed=7", "--ntp-log=", "zeitfang"});
    EXPECT_EQ(joined.refusal(), "--ntp-log needs a file name");
    const Result<PcsimOptions> p =
        parse({"--until=5", "--keys=1=ESC,2==", "--seed", "7", "--speed=max", "zeitfang", "--x"});
    ASSERT_TRUE(p) << p.refusal();
    EXPECT_EQ(*p->until, 5 * us_per_second);
    ASSERT_EQ(p->keys.size(), 2u);
    // Only the first = separates: "--keys=1=ESC,2==" gives the value "1=ESC,2==", and its second
    // entry "2==" is time 2 and the key '='.
    EXPECT_EQ(p->keys[1].codes, std::vector<uint8_t>{'='});
    EXPECT_EQ(p->reception.seed, 7u);
    // "max" is stored as speed 0. A typed 0 is refused, so the stored 0 cannot come from a number
    // on the command line.
    EXPECT_EQ(p->speed, 0);
    // After the program's name everything is the program's.
    EXPECT_EQ(p->program_arguments, std::vector<std::string>{"--x"});
    // A second one is refused by name, whichever forms the two have; so is a value for a switch.
    const std::pair<std::vector<std::string>, std::string> refusals[] = {
        {{"--until", "5", "--until", "6"}, "--until may be given only once"},
        {{"--start=+1", "--start", "2026-01-01 00:00"}, "--start may be given only once"},
        {{"--headless", "--stats", "--headless"}, "--headless may be given only once"},
        {{"--lose", "1", "--lose=2"}, "--lose may be given only once"},
        {{"--stats=yes"}, "--stats takes no value"},
        {{"--untill=5"}, "unknown option --untill"},
    };
    // The program's name is added to each line, so that a missing program cannot be the reason for
    // the refusal.
    for (const auto& [front, refusal] : refusals) {
        std::vector<std::string> args = front;
        args.emplace_back("zeitfang");
        EXPECT_EQ(parse(args).refusal(), refusal) << front[0];
    }
    // Here the option is complete and only the program is lacking. In the next check both the
    // value and the program are lacking, and the missing value is what gets reported.
    EXPECT_EQ(parse({"--until", "5"}).refusal(), "no program named: zeitfang or portblick");
    EXPECT_EQ(parse({"--until"}).refusal(), "--until needs a value");
}

// Help and version are accepted where the rest of the line would not do: no program at all, or
// "whatever", which names none.
TEST(PcsimOptions, HelpAndVersionNeedNoProgram) {
    EXPECT_TRUE(parse({"--until=5", "--help"})->help);
    EXPECT_TRUE(parse({"-h", "whatever"})->help);
    EXPECT_TRUE(parse({"--version"})->version);
}

// The limit of 600 seconds comes from --headless. Without it and without --until the field stays
// empty, which is different from a limit of 0.
TEST(PcsimOptions, HeadlessRunsEndAfter600SecondsUnlessTold) {
    EXPECT_EQ(*parse({"--headless", "portblick"})->until, 600 * us_per_second);
    EXPECT_FALSE(parse({"portblick"})->until);
}

TEST(PcsimOptions, RefusesWhatItCannotUse) {
    // Many rows sit just past a limit or break one detail: 2026 has no 29 February,
    // 18446744073709551616 is 2^64 and one too large for a 64-bit seed, --leap-second takes a
    // minute without seconds, and "./a.edges" is the same file as "a.edges" though spelled
    // differently. When a limit changes, change its row here together with the accepted value in
    // EdgesOfTheRangesAreTakenExactly.
    const std::vector<std::vector<std::string>> bad = {
        {},
        {"--headless"},
        {"tetris"},
        {"--until"},
        {"--until", "soon", "zeitfang"},
        {"--until", "-1", "zeitfang"},
        {"--start", "2026-13-01 00:00", "zeitfang"},
        {"--start", "2026-02-29 00:00", "zeitfang"},
        {"--start", "yesterday", "zeitfang"},
        {"--keys", "1=NOKEY", "zeitfang"},
        {"--keys", "x", "zeitfang"},
        // Malformed UTF-8 is no key: an overlong 'A', a Latin-1 umlaut.
        {"--keys", "1=\xC1\x81", "zeitfang"},
        {"--keys", "1=\xE4", "zeitfang"},
        {"--receiver", "3", "zeitfang"},
        {"--jitter", "-2", "zeitfang"},
        {"--spikes", "many", "zeitfang"},
        {"--stuck", "sideways@3", "zeitfang"},
        {"--leap-second", "2016-12-31 23:59:30", "zeitfang"},
        {"--speed", "0", "zeitfang"},
        {"--speed", "1e-300", "zeitfang"},
        {"--speed", "0.009", "zeitfang"},
        {"--frobnicate", "1", "zeitfang"},
        // Dates the simulated DOS clock (1980-2099) or the signal's two-digit year cannot hold.
        {"--clock", "1969-12-31 12:00:00", "zeitfang"},
        {"--clock", "2100-01-01 00:00", "zeitfang"},
        {"--start", "1970-01-01 00:00", "zeitfang"},
        {"--start", "2080-01-01 00:00", "zeitfang"},
        {"--start", "0001-01-01 00:00", "zeitfang"},
        // Fields are digits only, between exactly these separators.
        {"--start", "2079-12-31 -3:55", "zeitfang"},
        {"--start", "2026-12-24 +3:55", "zeitfang"},
        {"--start", "2026-12-2412:00", "zeitfang"},
        {"--start", " 2026-12-24 12:00", "zeitfang"},
        {"--start", "2026-12-24 12:00:5e1", "zeitfang"},
        {"--start", "2026-12-24 12:00:05.", "zeitfang"},
        {"--start", "2026-12-24 12:00:60", "zeitfang"},
        {"--seed", "18446744073709551616", "zeitfang"},
        {"--seed", "-1", "zeitfang"},
        {"--seed", "1e3", "zeitfang"},
        {"--seed", "", "zeitfang"},
        // Empty file names, and options a replay would silently ignore.
        {"--replay", "", "zeitfang"},
        {"--record", "", "zeitfang"},
        {"--port-log", "", "zeitfang"},
        {"--clock-log", "", "zeitfang"},
        {"--replay-scale", "1.001", "zeitfang"},
        {"--replay", "a.edges", "--lose", "5", "zeitfang"},
        {"--replay", "a.edges", "--stuck", "low@3", "zeitfang"},
        {"--replay", "a.edges", "--leap-second", "2016-12-31 23:59", "zeitfang"},
        {"--replay", "a.edges", "--record", "a.edges", "zeitfang"},
        {"--replay", "a.edges", "--port-log", "./a.edges", "zeitfang"},
    };
    for (const auto& args : bad) {
        const Result<PcsimOptions> p = parse(args);
        // The first row has no arguments, so args[0] may be read only after the check for empty.
        EXPECT_FALSE(p) << (args.empty() ? "" : args[0]);
        // A refusal must carry some text; the wording itself is checked in
        // RefusalsSayWhatWasWrong.
        EXPECT_FALSE(p.refusal().empty());
    }
}

// These values are the last ones accepted, the counterparts of refused rows in the test before:
// speed 0.01 passes where 0.009 fails, and a start in 2079 passes where 2080 fails.
TEST(PcsimOptions, EdgesOfTheRangesAreTakenExactly) {
    // The largest seed is 2^64 - 1. Seeds have to be read as integers: a double would turn
    // 9007199254740993, which is 2^53 + 1, into 9007199254740992.
    EXPECT_EQ(parse({"--seed", "18446744073709551615", "zeitfang"})->reception.seed, UINT64_MAX);
    // Seeds beyond 2^53 stay apart.
    EXPECT_EQ(parse({"--seed", "9007199254740993", "zeitfang"})->reception.seed, 9007199254740993u);
    EXPECT_DOUBLE_EQ(parse({"--speed", "0.01", "zeitfang"})->speed, 0.01);
    // A start may lie in 1980 to 2079, exactly a hundred years, so that each two-digit year of the
    // signal means one year only. --clock reaches to 2099 because it sets just the DOS clock.
    EXPECT_EQ(parse({"--start", "1980-01-01 00:00", "zeitfang"})->start->year, 1980);
    EXPECT_EQ(parse({"--start", "2079-12-31 23:59", "zeitfang"})->start->year, 2079);
    EXPECT_EQ(parse({"--clock", "2099-12-31 23:59", "zeitfang"})->clock->year, 2099);
    // Recording during a replay is allowed as long as the two files differ, and --replay-scale is
    // accepted only because --replay is there.
    const Result<PcsimOptions> replay = parse(
        {"--replay", "a.edges", "--replay-scale", "1.001", "--record", "b.edges", "zeitfang"});
    ASSERT_TRUE(replay) << replay.refusal();
    EXPECT_DOUBLE_EQ(replay->replay_scale, 1.001);
    // Noise is added to a replay too.
    const Result<PcsimOptions> noisy =
        parse({"--seed", "3", "--replay", "a.edges", "--jitter", "5", "--spikes", "60",
               "--lose-per-hour", "2", "zeitfang"});
    ASSERT_TRUE(noisy) << noisy.refusal();
    EXPECT_EQ(noisy->reception.seed, 3u);
    EXPECT_DOUBLE_EQ(noisy->reception.jitter_ms, 5);
    EXPECT_DOUBLE_EQ(noisy->reception.spikes_per_minute, 60);
    EXPECT_DOUBLE_EQ(noisy->reception.losses_per_hour, 2);
}

// Several entries of one option are separated by commas and the fields of an entry by colons. The
// first field is the time in seconds; for fades, bursts and leap warnings the second is a
// duration, which is stored as an end time.
TEST(PcsimOptions, DoctoredSignals) {
    const Result<PcsimOptions> p =
        parse({"--fade", "3600:600:high,7200.5:30:low", "--burst", "60:120:3000", "--lie",
               "3600:8:+1h,0:1:-1m,10:2:+1d,20:12:+1y,30:1:-2y", "--flip", "600:21:29,1200:40",
               "--leap-warning", "1800:3600", "zeitfang"});
    ASSERT_TRUE(p) << p.refusal();
    const Dcf77Reception& r = p->reception;
    ASSERT_EQ(r.fades.size(), 2u);
    EXPECT_EQ(r.fades[0].from, 3600 * us_per_second);
    // 3600 + 600 seconds: the end is stored, not the typed duration.
    EXPECT_EQ(r.fades[0].to, 4200 * us_per_second);
    EXPECT_TRUE(r.fades[0].high);
    // 7200.5 seconds are 7,200,500,000 microseconds, more than 32 bits hold, so times must stay
    // 64-bit all the way through the parser.
    EXPECT_EQ(r.fades[1].from, 7'200'500'000);
    EXPECT_FALSE(r.fades[1].high);
    ASSERT_EQ(r.bursts.size(), 1u);
    EXPECT_EQ(r.bursts[0].to, 180 * us_per_second);
    EXPECT_DOUBLE_EQ(r.bursts[0].spikes_per_minute, 3000);
    // Hours and days become minutes (+1h is 60, +1d is 1440), but years are kept in a field of
    // their own, since a year has no fixed number of minutes. Each lie uses one of the two fields
    // and leaves the other at 0.
    const std::pair<int64_t, int32_t> shifts[] = {{60, 0}, {-1, 0}, {1440, 0}, {0, 1}, {0, -2}};
    ASSERT_EQ(r.lies.size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(r.lies[i].shift_minutes, shifts[i].first) << i;
        EXPECT_EQ(r.lies[i].shift_years, shifts[i].second) << i;
    }
    // The middle field of "3600:8:+1h" is a count, not a duration in seconds as in a fade.
    EXPECT_EQ(r.lies[0].count, 8u);
    ASSERT_EQ(r.flips.size(), 2u);
    // All fields after the time are bit numbers, so "600:21:29" is a single flip of two bits and
    // "1200:40" a flip of one.
    EXPECT_EQ(r.flips[0].bits, (std::vector<uint8_t>{21, 29}));
    EXPECT_EQ(r.flips[1].at, 1200 * us_per_second);
    ASSERT_EQ(r.leap_warnings.size(), 1u);
    // 1800 + 3600 seconds, again an end and not a duration.
    EXPECT_EQ(r.leap_warnings[0].to, 5400 * us_per_second);

    // What the module hears can be added to a recording; what the frames say cannot.
    EXPECT_TRUE(
        parse({"--replay", "a.edges", "--fade", "1:2:low", "--burst", "1:2:3", "zeitfang"}));
    for (const char* frames : {"--lie", "--flip", "--leap-warning"}) {
        // Each option gets a value that is valid for it. With a malformed one the refusal could be
        // about the value instead of the clash with --replay.
        const std::string value = std::string(frames) == "--lie" ? "1:1:+1h" : "1:2";
        EXPECT_EQ(
            parse({"--replay", "a.edges", frames, value, "zeitfang"}).refusal(),
            std::string(frames) + " shapes the transmitter's signal, which --replay replaces");
    }
    // Each value breaks one rule: "10:5" lacks the level, "1:2:low," ends in an empty entry,
    // "1:1:1h" has no sign, "1:1:+0m" shifts nothing, and "1:59" names a bit after the last, since
    // a frame's 59 bits are numbered 0 to 58.
    const std::pair<const char*, const char*> bad[] = {
        {"--fade", "10:5"},         {"--fade", "10:0:high"}, {"--fade", "10:5:mid"},
        {"--fade", "1:2:low,"},     {"--burst", "1:2:0"},    {"--burst", "1:2:60001"},
        {"--lie", "1:0:+1h"},       {"--lie", "1:1:1h"},     {"--lie", "1:1:+1w"},
        {"--lie", "1:1:+0m"},       {"--lie", "1:1:+100y"},  {"--flip", "1"},
        {"--flip", "1:59"},         {"--flip", "1:2:x"},     {"--leap-warning", "1:2:3"},
        {"--leap-warning", "-1:5"},
    };
    for (const auto& [option, value] : bad) {
        const std::string refusal = parse({option, value, "zeitfang"}).refusal();
        // rfind with position 0 can match only at the very start, so this checks that the refusal
        // begins with the option's name and then opens a quotation.
        EXPECT_EQ(refusal.rfind(std::string(option) + ": '", 0), 0u) << option << ' ' << value;
    }
}

TEST(PcsimOptions, RefusalsSayWhatWasWrong) {
    // The value "low@1" is well formed; only its use together with --replay is refused.
    EXPECT_EQ(parse({"--replay", "x", "--stuck", "low@1", "zeitfang"}).refusal(),
              "--stuck shapes the transmitter's signal, which --replay replaces");
    EXPECT_EQ(parse({"--record", "", "zeitfang"}).refusal(), "--record needs a file name");
    EXPECT_EQ(parse({"--replay", "x", "--record", "x", "zeitfang"}).refusal(),
              "'x' is the file --replay reads");
    // Only the range has to appear in the message; the words around it may change without breaking
    // this check.
    EXPECT_NE(parse({"--clock", "1969-12-31 12:00:00", "zeitfang"}).refusal().find("1980 to 2099"),
              std::string::npos);
    // A daemon lives in real time: its samples come at speed 1 only.
    EXPECT_EQ(parse({"--ntp-sock", "/run/x.sock", "--speed", "60", "zeitfang"}).refusal(),
              "--ntp-sock and --ntp-shm need --speed 1: the daemon lives in real time");
    // 256 is the first number past the range, so an upper limit that is off by one would show
    // here.
    EXPECT_EQ(parse({"--ntp-shm", "256", "zeitfang"}).refusal(),
              "--ntp-shm: '256' is not a unit from 0 to 255");
    // The plus sign alone decides for the relative form, so the message speaks of seconds and not
    // of a date.
    EXPECT_EQ(parse({"--start", "+soon", "zeitfang"}).refusal(),
              "--start: '+soon' is not +SECONDS or -SECONDS");
    // What was typed is quoted on one line, without control characters.
    EXPECT_EQ(parse({"--re\np\x1B[2J", "1", "zeitfang"}).refusal(), "unknown option --re?p?[2J");
}

}  // namespace
