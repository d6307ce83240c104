// The statistics' histogram: quantiles in bounded memory, exact for small values and within
// 0.05 % for large ones, negative values in their order.
#include "pcsim/histogram.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Fills histograms with known values and compares them with the true order: a sorted copy for the
// small sets, plain arithmetic for the set too large to be worth sorting.
TEST(Histogram, QuantilesAreExactBelow2048AndCloseAbove) {
    const struct {
        const char* name;
        std::vector<int64_t> values;
        double tolerance;  // relative
    } cases[] = {
        {"small, exact", {5, 3, 1, 4, 1, 5, 9, 2, 6, 2047, 0}, 0},
        {"negative first", {-150'000, -3, 7, -2000, 12, 0}, 1.0 / 2048},
        {"large", {150'000, 2048, 4095, 4096, 1'000'000'000, 123'456'789, 99'999}, 1.0 / 2048},
    };
    for (const auto& c : cases) {
        Histogram h;
        for (const int64_t v : c.values) h.add(v);
        std::vector<int64_t> sorted = c.values;
        std::sort(sorted.begin(), sorted.end());
        ASSERT_EQ(h.count(), sorted.size()) << c.name;
        EXPECT_EQ(h.max(), sorted.back()) << c.name;
        // Rank 0 is the smallest value. The allowed error scales with the value: about 73 for
        // 150,000, but less than 1 for -3, and none at all where the tolerance is 0.
        for (size_t k = 0; k < sorted.size(); ++k) {
            const auto want = static_cast<double>(sorted[k]);
            EXPECT_LE(std::fabs(static_cast<double>(h.at_rank(k)) - want),
                      std::fabs(want) * c.tolerance)
                << c.name << ", rank " << k;
        }
    }
}

TEST(Histogram, MillionsOfValuesKeepTheirMedian) {
    Histogram h;
    // The values below 150,000 take ranks 0 to 1,499,999, so rank 1,500,000 is the first of the
    // ten copies of 150,000.
    for (int64_t i = 0; i < 3'000'000; ++i) h.add(i % 300'000);  // 0 .. 299,999 ten times
    EXPECT_NEAR(static_cast<double>(h.at_rank(h.count() / 2)), 150'000, 150'000.0 / 2048);
    EXPECT_EQ(h.max(), 299'999);
}

}  // namespace
