#pragma once
// The date that the frames of a day, and of the day before, say best: of the 36,525 dates the
// two-digit years reach (1980-2079), the best, the earliest of equals, and its lead over the
// next best.
#include <array>
#include <cstdint>

// What the frames of one day say for each value of each date field (day 1-31, weekday 1-7,
// month 1-12, year 0-99 within the century), and for the date's parity.
struct DateScores {
    std::array<float, 32> day{};
    std::array<float, 8> weekday{};
    std::array<float, 13> month{};
    std::array<float, 100> year{};
    float parity = 0;  // P3's evidence: positive where the date's bits are odd in number
};

struct DateDecision {
    int64_t days = 0;  // the best date, days since 1970
    float margin = 0;  // its score less the next best's
};

// The frames of the day before are scored against the day before each date.
DateDecision decide_date(const DateScores& today, const DateScores& yesterday);
