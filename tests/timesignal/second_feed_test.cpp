// The samples zeitfang hands the time daemon, as the daemon would get them: which second each
// rise began, judged against the transmitter. They start once a trusted frame has named the
// minute and stop whenever the count of seconds is in doubt; none may name a wrong second.
#include <gtest/gtest.h>

#include "receiver_harness.hpp"

namespace {

struct Sample {
    VirtualTime at;
    int64_t true_seconds;  // as the sample names it
    uint8_t leap;
    double utc_s;  // the transmitter's UTC at the rise, in Unix seconds (a leap second counted)
};

struct FedRun {
    std::vector<Sample> samples;
    std::vector<ClockCall> clock_log;
    int64_t start_utc_us = 0;

    // The UTC second (Unix seconds) that began at virtual time `at`.
    double utc_at(VirtualTime at) const {
        return static_cast<double>(start_utc_us + at) / static_cast<double>(us_per_second);
    }
    // Every sample names the second whose pulse rose at the poll that sent it (within 1 ms).
    void expect_all_right(const std::string& what) const {
        for (const Sample& s : samples) {
            EXPECT_NEAR(s.utc_s, static_cast<double>(s.true_seconds), 0.001)
                << what << ": sample at " << s.at / 1e6 << " s";
        }
    }
    size_t in(double from_s, double to_s) const {
        size_t n = 0;
        for (const Sample& s : samples) n += s.at >= seconds(from_s) && s.at < seconds(to_s);
        return n;
    }
};

FedRun run_fed(const PcsimOptions& options) {
    FedRun fed;
    const ReceiverRun run = run_receiver(options, [&fed](PcsimRun& sim) {
        fed.start_utc_us = sim.start_utc_us;
        sim.pc.on_second_edge = [&fed, &sim](SimPc&, const SimPc::SecondEdge& e) {
            fed.samples.push_back({e.rose_at, e.utc_minute * 60 + e.second, e.leap,
                                   static_cast<double>(sim.transmitter->utc_at(e.rose_at)) / 1e6});
        };
    });
    fed.clock_log = run.result.clock_log;
    return fed;
}

PcsimOptions options_for(const std::string& start, double until_s, const std::string& args,
                         const std::vector<std::string>& signal = {}) {
    std::vector<std::string> words = {"--headless", "--start", start, "--until",
                                      std::to_string(until_s)};
    words.insert(words.end(), signal.begin(), signal.end());
    words.emplace_back("zeitfang");
    for (const BoundedText& w : split_dos_words(args)) words.emplace_back(w.view());
    Result<PcsimOptions> parsed = parse_pcsim_options(words);
    if (!parsed) throw std::runtime_error(parsed.refusal());
    return *parsed;
}

TEST(SecondFeed, CleanSignalEverySecondFromTheFirstTrustedFrame) {
    // 12:00:30: the search ends at the mark of 12:02 (90 s); the frames of 12:03 and 12:04 are
    // the first two read whole and sound, so the clock is first set, and the lock gained, at
    // 12:04:00 (210 s). From its pulse 1 on, every pulse gives a sample: 59 a minute.
    for (const char* args : {"1", "1 /NOADJUST"}) {
        const FedRun fed = run_fed(options_for("2026-06-15 12:00:30", 510, args));
        fed.expect_all_right(args);
        ASSERT_FALSE(fed.samples.empty()) << args;
        EXPECT_NEAR(fed.samples.front().at / 1e6, 211.0, 0.001) << args;
        EXPECT_EQ(fed.samples.front().true_seconds % 60, 1) << args;
        EXPECT_EQ(fed.in(240, 480), 4u * 59) << args;
        for (const Sample& s : fed.samples) EXPECT_EQ(s.leap, 0) << args;
    }
    // /FILTER's phase lock names its seconds itself.
    const FedRun filter = run_fed(options_for("2026-06-15 12:00:30", 510, "1 /FILTER"));
    filter.expect_all_right("/FILTER");
    EXPECT_GT(filter.in(240, 480), 4u * 55);
}

TEST(SecondFeed, PcClockStepsDoNotBreakTheLock) {
    // The PC's clock is three hours wrong: the first setting steps it, and the intervals that
    // the lock measures with it must step along.
    PcsimOptions o = options_for("2026-06-15 12:00:30", 390, "1");
    double fraction = 0;
    CivilTime wrong{};
    ASSERT_TRUE(parse_date_time("2026-06-15 09:00:30", wrong, fraction));
    o.clock = wrong;
    const FedRun fed = run_fed(o);
    fed.expect_all_right("clock 3 h slow");
    ASSERT_FALSE(fed.clock_log.empty());
    EXPECT_EQ(fed.in(240, 360), 2u * 59);
}

TEST(SecondFeed, LostPulseStopsThePlainReceiverUntilItsFramesAreTrustedAgain) {
    // Pulse 20 of 12:05 (at 290 s) is lost: the gap before pulse 21 comes at another count, and
    // the mark is found again at 12:06 (330 s). The frame read then is shown at 12:07 but not
    // trusted, for the one before it was 12:05; 12:08 is (450 s), and the samples go on from its
    // pulse 1. Not one may name a wrong second.
    const FedRun fed = run_fed(options_for("2026-06-15 12:00:30", 600, "1", {"--lose", "289.5"}));
    fed.expect_all_right("lost pulse");
    EXPECT_EQ(fed.in(211, 289.5), 59u + 19);
    EXPECT_EQ(fed.in(289.5, 450.5), 0u);
    EXPECT_EQ(fed.in(450.5, 600), 58u + 59 + 30);
}

TEST(SecondFeed, FilterRidesThroughALostPulse) {
    // /FILTER's lock keeps the place of the seconds over a lost pulse: its samples go on, right.
    const FedRun fed =
        run_fed(options_for("2026-06-15 12:00:30", 720, "1 /FILTER", {"--lose", "289.5"}));
    fed.expect_all_right("lost pulse, /FILTER");
    EXPECT_GT(fed.in(300, 720), 4u * 59);
}

TEST(SecondFeed, RefusedFrameStopsTheSamplesUntilTrustAgain) {
    // Wide pulse-length jitter turns some 0s into 1s: those frames are refused and do not set
    // the clock. Samples of a minute come only after a setting at its pulse 0, and never wrong.
    const FedRun fed =
        run_fed(options_for("2026-06-15 12:00:30", 3600, "1", {"--seed", "3", "--jitter", "52"}));
    fed.expect_all_right("jitter");
    std::vector<int64_t> set_minutes;  // UTC minutes whose pulse 0 set the clock
    for (const ClockCall& c : fed.clock_log) {
        if (c.kind == ClockCall::set_time && c.accepted) {
            set_minutes.push_back(static_cast<int64_t>(fed.utc_at(c.at)) / 60);
        }
    }
    size_t refused_minutes = 0;
    for (int64_t minute = set_minutes.front(); minute < set_minutes.back(); ++minute) {
        size_t n = 0;
        for (const Sample& s : fed.samples) {
            if (s.true_seconds / 60 == minute && s.true_seconds % 60 != 0) ++n;
        }
        const bool set =
            std::find(set_minutes.begin(), set_minutes.end(), minute) != set_minutes.end();
        if (!set) {
            ++refused_minutes;
            EXPECT_EQ(n, 0u) << "minute " << minute << " was not trusted";
        }
    }
    EXPECT_GT(refused_minutes, 0u) << "the jitter must refuse some frames";
    EXPECT_GT(fed.samples.size(), 59u * 5);
}

TEST(SecondFeed, LeapSecondAnnouncedAndItsPulseNamed) {
    // The leap second at the end of 2026-12-31 23:59 UTC (00:59:60 MEZ): A2 is sent in the
    // hour before it, and the pulse of second 59 in its minute is one more second. The samples
    // say so up to it, and not after: A2's evidence outlasts the hour it was sent in.
    const int64_t leap_minute = days_from_civil(2026, 12, 31) * 1440 + 1439;  // 23:59 UTC
    for (const char* args : {"1", "1 /FILTER"}) {
        const FedRun fed = run_fed(
            options_for("2027-01-01 00:40:30", 1500, args, {"--leap-second", "2026-12-31 23:59"}));
        fed.expect_all_right(args);
        bool named_59 = false;
        size_t after = 0;
        for (const Sample& s : fed.samples) {
            EXPECT_EQ(s.leap, s.true_seconds / 60 <= leap_minute ? 1 : 0)
                << args << ": " << s.true_seconds;
            named_59 |= s.true_seconds == leap_minute * 60 + 59;
            after += s.true_seconds / 60 > leap_minute;
        }
        EXPECT_TRUE(named_59) << args;
        EXPECT_GT(after, 4u * 59) << args;
        EXPECT_GT(fed.in(0, fed.samples.front().at / 1e6 + 600), 59u * 9) << args;
    }
    // Read in step, the leap second keeps the plain receiver's lock: every pulse from 01:00:00
    // MEZ (1171 s) to 01:05:28 is a sample, with leap 0.
    const FedRun plain = run_fed(
        options_for("2027-01-01 00:40:30", 1500, "1", {"--leap-second", "2026-12-31 23:59"}));
    EXPECT_EQ(plain.in(1170.5, 1499.5), 5u * 59 + 29);
}

TEST(SecondFeed, A2WhereNoLeapSecondCanFallAnnouncesNone) {
    // A2 through an hour of an ordinary day: no leap second can end it, and the time daemon
    // must not be told of one.
    for (const char* args : {"1", "1 /FILTER"}) {
        const FedRun fed =
            run_fed(options_for("2026-06-15 12:00:30", 1500, args, {"--leap-warning", "0:3600"}));
        fed.expect_all_right(args);
        EXPECT_GT(fed.samples.size(), 600u) << args;
        size_t announced = 0;
        for (const Sample& s : fed.samples) announced += s.leap != 0;
        EXPECT_EQ(announced, 0u) << args;
    }
}

}  // namespace

TEST(SecondFeed, NoSampleFarFromItsSecondAmongDenseSpikesOrBursts) {
    // A spike that runs into a pulse makes its rise early, spikes in a second whose pulse was
    // lost make a high of their own, and a burst draws the lock's place early with it: none of
    // them may give a sample more than 20 ms from its true second. The seeds and stretches are
    // those that once let samples through 20-56 ms off.
    const struct {
        const char* what;
        const char* start;
        std::vector<std::string> signal;
        uint32_t at_least;  // samples: most seconds still give one
    } cases[] = {
        {"960 spikes a minute",
         "2026-12-24 12:00:00",
         {"--seed", "42", "--jitter", "10", "--spikes", "960"},
         5000},
        {"960 spikes a minute, 600 pulses lost an hour",
         "2026-12-24 18:00:00",
         {"--seed", "224", "--jitter", "10", "--spikes", "960", "--lose-per-hour", "600"},
         3500},
        {"bursts of 1000, 3000 and 6000 a minute",
         "2026-12-24 12:00:00",
         {"--seed", "51", "--jitter", "20", "--spikes", "2", "--lose-per-hour", "5", "--burst",
          "1800:60:1000,3600:120:3000,5400:180:6000"},
         6000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RunStats st =
            run_with_stats(options_for(c.start, 7200, "1 /FILTER", c.signal), "1 /FILTER");
        EXPECT_GE(st.samples_judged, c.at_least);
        EXPECT_EQ(st.samples_off, 0u);
        EXPECT_LE(st.sample_error_ms.max, 20.0);
    }
}
