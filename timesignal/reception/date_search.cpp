#include "timesignal/reception/date_search.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "calendar/civil_date.hpp"
#include "station/dcf77_layout.hpp"

namespace {

float sign(bool one) {
    return one ? 1.0F : -1.0F;
}

bool odd(unsigned bits) {
    return std::popcount(bits) % 2 == 1;
}

struct Date {
    int day, weekday, month, year;  // year within the century
    bool parity() const {
        return odd(to_bcd(day)) ^ odd(to_bcd(weekday)) ^ odd(to_bcd(month)) ^ odd(to_bcd(year));
    }
};

float date_score(const DateScores& s, const Date& d) {
    return s.day[static_cast<size_t>(d.day)] + s.weekday[static_cast<size_t>(d.weekday)] +
           s.month[static_cast<size_t>(d.month)] + s.year[static_cast<size_t>(d.year)] +
           s.parity * sign(d.parity());
}

Date date_of(int64_t days) {
    const CivilDate c = civil_from_days(days);
    return {static_cast<int>(c.day), weekday_from_days(days), static_cast<int>(c.month),
            static_cast<int>(c.year % 100)};
}

// The century's months, as every search walks them: where each begins, on which weekday, and
// how long it is.
struct MonthOfCentury {
    int32_t year, month;
    int64_t first_day;
    int weekday, length;
    int year_in_century;
};
constexpr size_t months_of_century = size_t{100} * 12;

const std::array<MonthOfCentury, months_of_century>& months_1980_to_2079() {
    static const std::array<MonthOfCentury, months_of_century> table = [] {
        std::array<MonthOfCentury, months_of_century> t{};
        size_t n = 0;
        int64_t days = days_from_civil(1980, 1, 1);
        for (int32_t y = 1980; y <= 2079; ++y) {
            for (int32_t m = 1; m <= 12; ++m) {
                const int length = days_in_month(y, m);
                t[n++] = {y, m, days, weekday_from_days(days), length, y % 100};
                days += length;
            }
        }
        return t;
    }();
    return table;
}

}  // namespace

// A month is scored day by day only where its month and year, with the best that its days (by
// the weekday it begins on and its length) and the parities could add, can reach the next best
// found so far: the months are taken from the one that can reach furthest, so the others mostly
// cannot.
DateDecision decide_date(const DateScores& today, const DateScores& yesterday) {
    // What day d and the day before add, in a month beginning on weekday w: for d from 2, the
    // best up to d; for d = 1, with the last day of the month before.
    const auto days_add = [&](int d, int before, int w) {
        const int wd = (w - 1 + d - 1) % 7 + 1, wd_before = (wd + 5) % 7 + 1;
        return today.day[static_cast<size_t>(d)] + today.weekday[static_cast<size_t>(wd)] +
               yesterday.day[static_cast<size_t>(before)] +
               yesterday.weekday[static_cast<size_t>(wd_before)];
    };
    std::array<std::array<float, 32>, 8> up_to{};  // [w][d]
    std::array<std::array<float, 32>, 8> first{};  // [w][length of the month before]
    for (int w = 1; w <= 7; ++w) {
        float m = -INFINITY;
        for (int d = 2; d <= 31; ++d) {
            m = std::max(m, days_add(d, d - 1, w));
            up_to[static_cast<size_t>(w)][static_cast<size_t>(d)] = m;
        }
        for (int before = 28; before <= 31; ++before) {
            first[static_cast<size_t>(w)][static_cast<size_t>(before)] = days_add(1, before, w);
        }
    }
    const float parities = std::fabs(today.parity) + std::fabs(yesterday.parity);
    // Sums in another order round a little differently: by a few parts in 10^7 of the sizes
    // added up.
    float sizes = parities;
    for (const DateScores* s : {&today, &yesterday}) {
        for (const float v : s->day) sizes = std::max(sizes, std::fabs(v));
        for (const float v : s->weekday) sizes = std::max(sizes, std::fabs(v));
        for (const float v : s->month) sizes = std::max(sizes, std::fabs(v));
        for (const float v : s->year) sizes = std::max(sizes, std::fabs(v));
    }
    const float rounding = 1e-4F * sizes;
    // Each month as one key: its reach in the high bits (ordered as the floats are), then the
    // months before it in the century turned round, so that of equal reaches the earliest is
    // the largest key. Every entry is written before the heap is made.
    static_assert(months_of_century <= 0xFFFF);
    const auto key_of = [](float reach, size_t index) {
        // -0 and +0 are equal reaches: one key.
        const auto bits = std::bit_cast<uint32_t>(reach + 0.0F);
        const uint32_t ordered = (bits & 0x8000'0000U) != 0 ? ~bits : bits | 0x8000'0000U;
        return uint64_t{ordered} << 16 | (0xFFFF - index);
    };
    const auto reach_of = [](uint64_t key) {
        const auto ordered = static_cast<uint32_t>(key >> 16);
        return std::bit_cast<float>((ordered & 0x8000'0000U) != 0 ? ordered & 0x7FFF'FFFFU
                                                                  : ~ordered);
    };
    const auto index_of = [](uint64_t key) { return 0xFFFF - static_cast<size_t>(key & 0xFFFF); };
    const auto& century = months_1980_to_2079();
    std::array<uint64_t, months_of_century> months;
    size_t n = 0;
    // The furthest reaching few, furthest first, kept as the keys are made: most searches end
    // among them.
    constexpr size_t few = 12;
    std::array<uint64_t, few> top{};
    size_t top_count = 0;
    float yesterday_before = yesterday.month[12] + yesterday.year[79];  // December 1979
    int length_before = 31;
    for (const MonthOfCentury& c : century) {
        const auto yy = static_cast<size_t>(c.year_in_century), mm = static_cast<size_t>(c.month);
        const auto w = static_cast<size_t>(c.weekday);
        const float yesterday_here = yesterday.month[mm] + yesterday.year[yy];
        const float reach =
            today.month[mm] + today.year[yy] + parities +
            std::max(yesterday_here + up_to[w][static_cast<size_t>(c.length)],
                     yesterday_before + first[w][static_cast<size_t>(length_before)]);
        // A score that is no number leaves its month to be scored.
        const uint64_t key = key_of(std::isnan(reach) ? INFINITY : reach + rounding, n);
        months[n++] = key;
        if (top_count < few || key > top[few - 1]) {
            size_t at = std::min(top_count, few - 1);
            top_count = std::min(top_count + 1, few);
            for (; at > 0 && top[at - 1] < key; --at) top[at] = top[at - 1];
            top[at] = key;
        }
        yesterday_before = yesterday_here;
        length_before = c.length;
    }
    // The furthest reach first, of equals the earliest: the few kept, then from a heap of all
    // (its first few are those), as most are never taken.
    float best = -1e30F, second = -1e30F;
    int64_t best_days = century[index_of(top[0])].first_day;
    auto heap_end = months.end();
    for (size_t taken = 0; taken < months_of_century; ++taken) {
        if (taken == top_count) {
            std::make_heap(months.begin(), months.end());
            for (size_t k = 0; k < taken; ++k) std::pop_heap(months.begin(), heap_end--);
        }
        uint64_t key = 0;
        if (taken < top_count) {
            key = top[taken];
        } else {
            std::pop_heap(months.begin(), heap_end--);
            key = *heap_end;
        }
        const MonthOfCentury& month = century[index_of(key)];
        const float reach = reach_of(key);
        // Nothing further can come above the next best, nor equal the best earlier.
        if (reach < second || (reach == second && second == best && month.first_day > best_days)) {
            break;
        }
        const int length = days_in_month(month.year, month.month);
        int64_t day = month.first_day;
        Date before = date_of(day - 1);
        int wd = weekday_from_days(day);
        for (int d = 1; d <= length; ++d, ++day) {
            const Date date{d, wd, month.month, month.year_in_century};
            const float s = date_score(today, date) + date_score(yesterday, before);
            if (s > best || (s == best && day < best_days)) {
                second = best;
                best = s;
                best_days = day;
            } else if (s > second) {
                second = s;
            }
            before = date;
            wd = wd % 7 + 1;
        }
    }
    return {best_days, best - second};
}
