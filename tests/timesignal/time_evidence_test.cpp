// The time decided from the evidence of many minutes: what a minute's frames must give before
// it is shown, and what cannot overturn it.
#include "timesignal/reception/time_evidence.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "calendar/civil_date.hpp"
#include "station/dcf77_layout.hpp"

namespace {

int64_t utc_minute(int y, int mo, int d, int h, int mi) {
    return days_from_civil(y, mo, d) * 1440 + int64_t{h} * 60 + mi;
}

// The frame of minute utc read with every bit this clear (1: clean).
FrameEvidence frame_of(int64_t utc, float clear = 1) {
    FrameEvidence f;
    const std::array<int8_t, 59> e = expected_frame_bits(utc);
    for (size_t k = 0; k < 59; ++k) {
        f.seen[k] = true;
        f.bits[k] = e[k] == 1 ? clear : -clear;
    }
    return f;
}

struct Shown {
    bool show;
    bool may_set;
    int64_t utc;
    bool confirmed;
};

// Frames for the minutes first .. first+n-1, each changed by `damage` (by its index); gives
// what each minute shows. The PC's clock reads pc_off_ms from the true time (none: not known).
std::vector<Shown> run(int64_t first, int n, const std::function<void(int, FrameEvidence&)>& damage,
                       std::optional<int64_t> pc_off_ms = 0) {
    TimeEvidence e;
    std::vector<Shown> out;
    for (int k = 0; k < n; ++k) {
        FrameEvidence f = frame_of(first + k);
        damage(k, f);
        time_evidence_add(e, f, k);
        std::optional<int64_t> pc;
        if (pc_off_ms) pc = (first + k) * 60'000 + *pc_off_ms;
        const TimeVerdict v = time_evidence_verdict(e, pc);
        out.push_back({v.show, v.may_set, v.utc_minute, v.confirmed});
    }
    return out;
}

void expect_right(const std::vector<Shown>& shown, int64_t first, int from, const char* what) {
    for (size_t k = static_cast<size_t>(from); k < shown.size(); ++k) {
        EXPECT_TRUE(shown[k].show) << what << ", minute " << k;
        EXPECT_EQ(shown[k].utc, first + static_cast<int64_t>(k)) << what << ", minute " << k;
    }
}

// Flips the bits of a frame where it differs from the frame of another minute.
void read_as(FrameEvidence& f, int64_t utc, int64_t as) {
    const std::array<int8_t, 59> a = expected_frame_bits(utc), b = expected_frame_bits(as);
    for (size_t k = 0; k < 59; ++k) {
        if (a[k] >= 0 && b[k] >= 0 && a[k] != b[k]) f.bits[k] = -f.bits[k];
    }
}

TEST(TimeEvidence, AClearFrameIsShownAtOnceAndSetsTheClockFromTheSecond) {
    const int64_t t = utc_minute(2026, 12, 24, 11, 0);
    const std::vector<Shown> s = run(t, 3, [](int, FrameEvidence&) {});
    expect_right(s, t, 0, "clean");
    EXPECT_EQ((std::vector<bool>{s[0].may_set, s[1].may_set, s[2].may_set}),
              (std::vector<bool>{false, true, true}));
}

TEST(TimeEvidence, AFirstTimeNeedsTheMarginAndAQuietCleanFrameOrTwoThatAgree) {
    const int64_t t = utc_minute(2026, 12, 24, 11, 7);
    const struct {
        const char* what;
        std::function<void(int, FrameEvidence&)> damage;
        int first_shown;
    } cases[] = {
        // One field's lead is only 2: a minute later it is 6.
        {"a pulse lost in the minute's field",
         [](int k, FrameEvidence& f) {
             if (k == 0) f.bits[23] = 0;
         },
         1},
        // No frame is clean: the lead must reach tune::first_margin.
        {"every bit only half clear",
         [](int, FrameEvidence& f) {
             for (float& b : f.bits) b *= 0.5F;
         },
         4},
        {"spikes in its minute",
         [](int k, FrameEvidence& f) {
             if (k == 0) f.spikes = 100;
         },
         1},
        // Sure but wrong (hour 12 read as 15) on a line full of spikes: never that hour, and
        // the right one once it leads by the margin.
        {"two wrong bits, spikes",
         [t](int k, FrameEvidence& f) {
             if (k == 0) {
                 read_as(f, t, t + 180);
                 f.spikes = 100;
             }
         },
         2},
        {"nothing but doubt",
         [](int, FrameEvidence& f) {
             for (float& b : f.bits) b *= 0.05F;
         },
         99},
    };
    for (const auto& c : cases) {
        const std::vector<Shown> s = run(t, 6, c.damage);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(s[static_cast<size_t>(k)].show, k >= c.first_shown)
                << c.what << ", minute " << k;
            if (s[static_cast<size_t>(k)].show) {
                EXPECT_EQ(s[static_cast<size_t>(k)].utc, t + k) << c.what;
            }
        }
    }
}

TEST(TimeEvidence, OneCleanFrameIsShownAloneOnlyWhereThePcClockAgreesAndNoneIsConfirmedAlone) {
    const int64_t t = utc_minute(2026, 12, 24, 11, 0);
    const struct {
        const char* what;
        std::optional<int64_t> pc_off_ms;
        int first_shown;
    } cases[] = {
        {"clock right", 0, 0},
        {"clock 20 s behind", -20'000, 0},
        {"clock a minute ahead", 60'000, 1},
        {"clock 4 days behind", -4 * 86'400'000LL, 1},
        {"clock not known", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        const std::vector<Shown> s = run(
            t, 4, [](int, FrameEvidence&) {}, c.pc_off_ms);
        expect_right(s, t, c.first_shown, c.what);
        for (int k = 0; k < 4; ++k) {
            const Shown& m = s[static_cast<size_t>(k)];
            EXPECT_EQ(m.show, k >= c.first_shown) << c.what << ", minute " << k;
            // Samples and settings only from the second minute shown on.
            EXPECT_EQ(m.confirmed, k > c.first_shown) << c.what << ", minute " << k;
            EXPECT_EQ(m.may_set, k > c.first_shown) << c.what << ", minute " << k;
        }
    }
}

TEST(TimeEvidence, FramesOfAnotherTimeThatKeepEveryParityAreNeverShown) {
    const int64_t t = utc_minute(2026, 12, 24, 11, 0);
    const int64_t lies[] = {60, -1, 1440, int64_t{365} * 1440};
    for (const int64_t off : lies) {
        // The first frame lies, the PC's clock right or 4 days off: it is not shown, and the
        // time comes from the frames after it.
        for (const int64_t pc_off_ms : {int64_t{0}, int64_t{-4 * 86'400'000LL}}) {
            const std::vector<Shown> s = run(
                t, 30,
                [&](int k, FrameEvidence& f) {
                    if (k == 0) read_as(f, t, t + off);
                },
                pc_off_ms);
            for (size_t k = 0; k < s.size(); ++k) {
                if (s[k].show) {
                    EXPECT_EQ(s[k].utc, t + static_cast<int64_t>(k)) << off << " " << k;
                }
            }
            EXPECT_FALSE(s[0].show) << off;
            expect_right(s, t, 15, "after a first frame that lies");
        }
        // 8 or 12 after an hour: the time held through them, the clock set as before.
        for (const int count : {8, 12}) {
            const std::vector<Shown> s = run(t, 90, [&](int k, FrameEvidence& f) {
                if (k >= 60 && k < 60 + count) read_as(f, t + k, t + k + off);
            });
            expect_right(s, t, 0, (std::to_string(off) + " " + std::to_string(count)).c_str());
        }
    }
}

TEST(TimeEvidence, AFrameThatMissesBothZoneBitsTakesTheZoneFromItsDate) {
    // Read from second 19 on: in January only MEZ is legal, in July only MESZ.
    for (const int64_t t : {utc_minute(2027, 1, 12, 8, 18), utc_minute(2026, 7, 14, 7, 18)}) {
        const std::vector<Shown> s = run(t, 2, [](int k, FrameEvidence& f) {
            for (size_t b = 0; k == 0 && b < 19; ++b) {
                f.seen[b] = false;
                f.bits[b] = 0;
            }
        });
        expect_right(s, t, 0, "zone bits missed");
    }
}

TEST(TimeEvidence, TwoConsistentWrongFramesNeitherShowNorSet) {
    const int64_t t = utc_minute(2026, 6, 1, 10, 40);  // 12:40 MESZ
    const struct {
        const char* what;
        int64_t off;  // the two frames read as this many minutes off
    } cases[] = {
        {"hour", -180}, {"minute", 3}, {"day with its weekday", 1440}, {"a day back", -1440}};
    for (const auto& c : cases) {
        for (const float clear : {1.0F, 0.6F}) {
            const std::vector<Shown> s = run(t, 60, [&](int k, FrameEvidence& f) {
                for (float& b : f.bits) b *= clear;
                if (k == 40 || k == 41) read_as(f, t + k, t + k + c.off);
            });
            expect_right(s, t, 5, c.what);
            EXPECT_FALSE(s[40].may_set) << c.what;
            EXPECT_FALSE(s[41].may_set) << c.what;
            EXPECT_FALSE(s[42].may_set) << c.what;
            EXPECT_TRUE(s[45].may_set) << c.what;
        }
    }
}

TEST(TimeEvidence, AMinuteThatAgreesTooLittleCostsThatMinuteAloneAndASampleMore) {
    const int64_t t = utc_minute(2026, 12, 24, 11, 0);
    // Every frame only a quarter clear (no first time from one frame), one a twentieth; one
    // at 0.17 agrees by 7 (of 41 bits) with a time carried on, too little for a first time.
    const std::vector<Shown> s = run(t, 40, [](int k, FrameEvidence& f) {
        for (float& b : f.bits) b *= k == 30 ? 0.05F : k == 35 ? 0.17F : 0.25F;
    });
    EXPECT_TRUE(s[35].show);
    ASSERT_TRUE(s[29].show);
    EXPECT_FALSE(s[30].show);
    EXPECT_TRUE(s[31].show);
    EXPECT_EQ(s[31].utc, t + 31);
    EXPECT_FALSE(s[31].confirmed);
    EXPECT_TRUE(s[32].confirmed);
}

TEST(TimeEvidence, ADeadLineShowsNothingAndTheTimeComesBackAfterIt) {
    const int64_t t = utc_minute(2026, 12, 24, 11, 0);
    const std::vector<Shown> s = run(t, 50, [](int k, FrameEvidence& f) {
        if (k >= 10 && k < 40) f.bits = {};
    });
    expect_right(std::vector<Shown>(s.begin(), s.begin() + 10), t, 0, "before");
    for (int k = 10; k < 40; ++k) EXPECT_FALSE(s[static_cast<size_t>(k)].show) << k;
    expect_right(s, t, 40, "after");
}

TEST(TimeEvidence, MidnightAndBothChangesOfZoneKeepTheMinutes) {
    const struct {
        const char* what;
        int64_t first;
    } cases[] = {
        {"New Year's midnight", utc_minute(2026, 12, 31, 22, 40)},
        {"to summer time", utc_minute(2027, 3, 28, 0, 40)},
        {"to winter time", utc_minute(2026, 10, 25, 0, 40)},
        {"a leap day", utc_minute(2028, 2, 29, 22, 40)},
    };
    for (const auto& c : cases) {
        expect_right(run(c.first, 45,
                         [](int, FrameEvidence& f) {
                             for (float& b : f.bits) b *= 0.7F;
                         }),
                     c.first, 4, c.what);
    }
}

}  // namespace
