// The date search against every date scored in turn: the same best date, the earliest of equals,
// and the same lead to the last bit, on scores of every kind (a clear date under noise, noise
// alone, few values with many equal, nothing at all).
#include "timesignal/reception/date_search.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <random>

#include "calendar/civil_date.hpp"
#include "station/dcf77_layout.hpp"

namespace {

bool odd_bcd(int v) {
    return std::popcount(static_cast<unsigned>(to_bcd(v))) % 2 == 1;
}

float score(const DateScores& s, int day, int weekday, int month, int year) {
    const bool odd = odd_bcd(day) ^ odd_bcd(weekday) ^ odd_bcd(month) ^ odd_bcd(year);
    return s.day[static_cast<size_t>(day)] + s.weekday[static_cast<size_t>(weekday)] +
           s.month[static_cast<size_t>(month)] + s.year[static_cast<size_t>(year)] +
           s.parity * (odd ? 1.0F : -1.0F);
}

// Every date from 1980 to 2079 in turn, the day before with it.
DateDecision every_date(const DateScores& today, const DateScores& yesterday) {
    float best = -1e30F, second = -1e30F;
    int64_t best_days = 0;
    for (int64_t days = days_from_civil(1980, 1, 1); days <= days_from_civil(2079, 12, 31);
         ++days) {
        const CivilDate c = civil_from_days(days), b = civil_from_days(days - 1);
        const float s = score(today, c.day, weekday_from_days(days), c.month, c.year % 100) +
                        score(yesterday, b.day, weekday_from_days(days - 1), b.month, b.year % 100);
        if (s > best) {
            second = best;
            best = s;
            best_days = days;
        } else if (s > second) {
            second = s;
        }
    }
    return {best_days, best - second};
}

// What frames of one date say, each field's value by the bits it shares with the true one,
// times weight, with noise on top.
DateScores saying(int64_t days, float weight, float noise, std::mt19937& random) {
    const CivilDate c = civil_from_days(days);
    std::normal_distribution<float> n(0, noise);
    auto agree = [&](int v, int truth, int bits) {
        const unsigned differ = to_bcd(v) ^ to_bcd(truth);
        return weight * static_cast<float>(bits - 2 * std::popcount(differ)) + n(random);
    };
    DateScores s;
    for (int v = 1; v <= 31; ++v) s.day[static_cast<size_t>(v)] = agree(v, c.day, 6);
    for (int v = 1; v <= 7; ++v) {
        s.weekday[static_cast<size_t>(v)] = agree(v, weekday_from_days(days), 3);
    }
    for (int v = 1; v <= 12; ++v) s.month[static_cast<size_t>(v)] = agree(v, c.month, 5);
    for (int v = 0; v < 100; ++v) s.year[static_cast<size_t>(v)] = agree(v, c.year % 100, 8);
    s.parity = n(random);
    return s;
}

// Noise alone; with `levels`, only whole values from -levels to levels (many equal scores).
DateScores noise_alone(float size, int levels, std::mt19937& random) {
    std::uniform_real_distribution<float> u(-size, size);
    std::uniform_int_distribution<int> whole(-levels, levels);
    auto value = [&] { return levels > 0 ? static_cast<float>(whole(random)) : u(random); };
    DateScores s;
    for (float& v : s.day) v = value();
    for (float& v : s.weekday) v = value();
    for (float& v : s.month) v = value();
    for (float& v : s.year) v = value();
    s.parity = value();
    return s;
}

void expect_same(const DateScores& today, const DateScores& yesterday) {
    const DateDecision want = every_date(today, yesterday);
    const DateDecision got = decide_date(today, yesterday);
    EXPECT_EQ(got.days, want.days);
    EXPECT_EQ(got.margin, want.margin);
}

}  // namespace

TEST(DateSearch, FindsWhatEveryDateInTurnFinds) {
    std::mt19937 random(77);
    const int64_t christmas = days_from_civil(2026, 12, 25);
    // A clear date, weakly or strongly, with or without the day before's frames; a new year.
    for (const int64_t days :
         {christmas, days_from_civil(2000, 1, 1), days_from_civil(2024, 3, 1)}) {
        for (const float weight : {0.2F, 1.0F, 8.0F}) {
            SCOPED_TRACE(testing::Message() << days << " weight " << weight);
            expect_same(saying(days, weight, 0.5F, random), DateScores{});
            expect_same(saying(days, weight, 0.5F, random), saying(days - 1, weight, 0.5F, random));
            expect_same(saying(days, weight, 3.0F, random), saying(days - 1, weight, 3.0F, random));
        }
    }
    // Noise alone, fine or in whole values; and nothing at all (every date equal: the first).
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE(k);
        expect_same(noise_alone(1, 0, random), noise_alone(1, 0, random));
        expect_same(noise_alone(0, 1, random), noise_alone(0, 2, random));
    }
    expect_same(DateScores{}, DateScores{});
    EXPECT_EQ(decide_date(DateScores{}, DateScores{}).days, days_from_civil(1980, 1, 1));
}
