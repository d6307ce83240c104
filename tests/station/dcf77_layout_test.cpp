// The station's layout and zone rule: the bits a minute's frame must have, against the minutes
// computed apart from the project and against the transmitter's encoder.
#include "station/dcf77_layout.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/civil_date.hpp"
#include "station/dcf77.hpp"
#include "station/dcf77_frame.hpp"

#ifndef TEST_DATA_DIR
#error "TEST_DATA_DIR must name the directory holding dcf77-frames.txt"
#endif

namespace {

int64_t utc_minute(int y, int mo, int d, int h, int mi) {
    return days_from_civil(y, mo, d) * 1440 + int64_t{h} * 60 + mi;
}

TEST(GermanSummerTime, FromTheLastSundayOfMarchToTheLastOfOctober) {
    const struct {
        int64_t utc;
        bool summer;
    } cases[] = {
        {utc_minute(2026, 3, 29, 0, 59), false}, {utc_minute(2026, 3, 29, 1, 0), true},
        {utc_minute(2026, 10, 25, 0, 59), true}, {utc_minute(2026, 10, 25, 1, 0), false},
        {utc_minute(2027, 3, 28, 1, 0), true},   {utc_minute(2027, 3, 27, 1, 0), false},
        {utc_minute(2026, 7, 1, 12, 0), true},   {utc_minute(2026, 12, 24, 12, 0), false},
    };
    for (const auto& c : cases) EXPECT_EQ(german_summer_time(c.utc), c.summer) << c.utc;
}

// The minutes computed apart from the project: the bits that follow from the time must match.
TEST(ExpectedFrame, MatchesTheIndependentlyComputedMinutes) {
    std::ifstream file(TEST_DATA_DIR "/dcf77-frames.txt");
    ASSERT_TRUE(file);
    std::string line;
    int lines = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string date, time, zone, bits;
        words >> date >> time >> zone >> bits;
        int y = 0, mo = 0, d = 0, h = 0, mi = 0;
        ASSERT_EQ(std::sscanf(date.c_str(), "%d-%d-%d", &y, &mo, &d), 3);
        ASSERT_EQ(std::sscanf(time.c_str(), "%d:%d", &h, &mi), 2);
        const int64_t utc = utc_minute(y, mo, d, h, mi) - (zone == "MESZ" ? 120 : 60);
        const std::array<int8_t, 59> expected = expected_frame_bits(utc);
        for (size_t k = 0; k < 59; ++k) {
            if (expected[k] >= 0) {
                EXPECT_EQ(expected[k], bits[k] - '0') << line << " bit " << k;
            }
        }
        // The readers' layout takes the file's bits apart into the minute of its line.
        std::array<bool, 59> read{};
        for (size_t k = 0; k < 59; ++k) read[k] = bits[k] == '1';
        const FrameFields f = frame_from_bits(read);
        EXPECT_EQ(f.minute_raw, to_bcd(mi)) << line;
        EXPECT_EQ(f.hour_raw, to_bcd(h)) << line;
        EXPECT_EQ(f.day_raw, to_bcd(d)) << line;
        EXPECT_EQ(f.month_raw, to_bcd(mo)) << line;
        EXPECT_EQ(f.year_raw, to_bcd(y % 100)) << line;
        EXPECT_EQ(f.summer_time_bit, zone == "MESZ" ? 1 : 0) << line;
        EXPECT_EQ(f.weekday_raw, weekday_from_days(days_from_civil(y, mo, d))) << line;
        // Only the information bits, R, A1 and A2 are left open.
        int open = 0;
        for (const int8_t b : expected) open += b < 0 ? 1 : 0;
        EXPECT_EQ(open, 17) << line;
        ++lines;
    }
    EXPECT_EQ(lines, 10);
}

// The receivers' rule for the zone and the encoder's (from the tz database) agree on every bit
// that follows from the time, hour by hour over three years and minute by minute across each
// change of zone.
TEST(ExpectedFrame, AgreesWithTheTransmittersFrames) {
    std::vector<int64_t> minutes;
    for (int64_t m = utc_minute(2026, 1, 1, 0, 0); m < utc_minute(2029, 1, 1, 0, 0); m += 60) {
        minutes.push_back(m + 17);
    }
    for (const int64_t change : {utc_minute(2026, 3, 29, 1, 0), utc_minute(2026, 10, 25, 1, 0),
                                 utc_minute(2027, 3, 28, 1, 0), utc_minute(2027, 10, 31, 1, 0)}) {
        for (int64_t m = change - 70; m < change + 70; ++m) minutes.push_back(m);
    }
    for (const int64_t m : minutes) {
        const std::array<int8_t, 59> expected = expected_frame_bits(m);
        const Dcf77Frame sent = dcf77_frame_for((m - 1) * 60, false);
        for (size_t k = 0; k < 59; ++k) {
            if (expected[k] >= 0) {
                ASSERT_EQ(expected[k], sent.bits[k]) << m << " bit " << k;
            }
        }
    }
}

}  // namespace
