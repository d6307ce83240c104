// The times and dates the DOS clock accepts.
#include "pc/dos_clock_rules.hpp"

#include <gtest/gtest.h>

namespace {

// Tries both validity checks at the edges of their ranges: each refused time puts a single field
// one past its limit, so no other field can cause the refusal.
TEST(DosClockRules, RefusesWhatDosRefuses) {
    EXPECT_TRUE(dos_time_valid(23, 59, 59, 99));
    EXPECT_FALSE(dos_time_valid(24, 0, 0, 0));
    EXPECT_FALSE(dos_time_valid(0, 60, 0, 0));
    EXPECT_FALSE(dos_time_valid(0, 0, 60, 0));
    EXPECT_FALSE(dos_time_valid(0, 0, 0, 100));

    // Years run from 1980 to 2099, so 92 is not read as 1992; 29 February passes in 2028 and 2000
    // but not in 2027.
    const struct {
        uint16_t y, m, d;
        bool ok;
    } dates[] = {{1992, 12, 24, true}, {92, 12, 24, false},  {1979, 12, 31, false},
                 {1980, 1, 1, true},   {2099, 12, 31, true}, {2100, 1, 1, false},
                 {2026, 4, 31, false}, {2026, 4, 30, true},  {2027, 2, 29, false},
                 {2028, 2, 29, true},  {2000, 2, 29, true},  {2026, 0, 1, false},
                 {2026, 13, 1, false}, {2026, 1, 0, false},  {2026, 1, 32, false}};
    for (const auto& c : dates) {
        EXPECT_EQ(dos_date_valid(c.y, c.m, c.d), c.ok) << c.y << '-' << c.m << '-' << c.d;
    }
}

}  // namespace
