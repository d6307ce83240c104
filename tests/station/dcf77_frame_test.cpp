/*
 * Checks the transmitter's frame encoder from outside, each test calling dcf77_frame_for with the
 * UTC second at which a minute of sending starts. Frames are compared as digit strings with a data
 * file, then bits 16 and 19 are probed singly. The tests share only the two helpers and no state,
 * so their order is free.
 */
#include "station/dcf77_frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "calendar/legal_time.hpp"

#ifndef TEST_DATA_DIR
#error "TEST_DATA_DIR must name the directory holding dcf77-frames.txt"
#endif

namespace {

std::string bits_of(const Dcf77Frame& frame) {
    std::string s;
    for (uint8_t b : frame.bits) s += static_cast<char>('0' + b);
    return s;
}

// UTC seconds on the day count of days_from_civil; int64_t keeps the products from overflowing 32
// bits in 2099.
int64_t utc(int32_t y, int32_t m, int32_t d, int32_t h, int32_t mi) {
    return days_from_civil(y, m, d) * 86400 + int64_t{h} * 3600 + int64_t{mi} * 60;
}

}  // namespace

// Each line: "YYYY-MM-DD HH:MM ZONE BITS", the legal minute a frame encodes, the zone that names
// which of a repeated hour's two passes is meant, and the frame sent during the minute before.
TEST(Dcf77Frame, MatchesTheIndependentlyComputedMinutes) {
    std::ifstream file(TEST_DATA_DIR "/dcf77-frames.txt");
    ASSERT_TRUE(file) << TEST_DATA_DIR "/dcf77-frames.txt";
    std::string line;
    bool any = false;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        SCOPED_TRACE(line);
        CivilTime legal{};
        // The widths in the sscanf format, 7 and 63, leave one byte in each buffer for the
        // terminating NUL.
        char zone_name[8] = {};
        char bits[64] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "%d-%d-%d %d:%d %7s %63s", &legal.year, &legal.month,
                              &legal.day, &legal.hour, &legal.minute, zone_name, bits),
                  7);
        const std::string zone = zone_name;
        ASSERT_TRUE(zone == "MEZ" || zone == "MESZ");
        // Stays -1 if no candidate has the line's zone; a whole minute is a multiple of 60, so -1
        // cannot be mistaken for one.
        int64_t encoded = -1;
        // In the repeated hour the zone decides: 2027-10-31 02:30 is 00:30 UTC as MESZ and 01:30
        // UTC as MEZ.
        for (int64_t candidate : berlin_utc_from_legal(legal)) {
            if (berlin_is_summer(candidate) == (zone == "MESZ")) encoded = candidate;
        }
        ASSERT_NE(encoded, -1) << "no such legal minute";
        EXPECT_EQ(bits_of(dcf77_frame_for(encoded - 60, false)), bits);
        any = true;
    }
    // Without this, a file of only comments or blank lines would pass.
    EXPECT_TRUE(any) << "the data file held no frames";
}

// A1 must cover exactly the 60 frames sent in the hour before each change, not one more or less.
TEST(Dcf77Frame, ChangeAnnouncementSpansTheHourBeforeEachChange) {
    for (int64_t change : {utc(2027, 3, 28, 1, 0), utc(2027, 10, 31, 1, 0), utc(2099, 3, 29, 1, 0),
                           utc(2099, 10, 25, 1, 0)}) {
        SCOPED_TRACE(change);
        for (int64_t minute = change - int64_t{3} * 3600; minute < change + int64_t{3} * 3600;
             minute += 60) {
            // Half open: for the change at 01:00 UTC the minutes 00:00 to 00:59 carry the bit, and
            // 01:00 no longer does.
            const bool within = change - 3600 <= minute && minute < change;
            ASSERT_EQ(dcf77_frame_for(minute, false).bits[16], within ? 1 : 0) << minute;
        }
    }
}

TEST(Dcf77Frame, LeapSecondAnnouncementOnlySetsA2) {
    const int64_t minute = utc(2027, 6, 30, 21, 58);
    Dcf77Frame with = dcf77_frame_for(minute, true);
    const Dcf77Frame without = dcf77_frame_for(minute, false);
    EXPECT_EQ(with.bits[19], 1);
    EXPECT_EQ(without.bits[19], 0);
    // With the one expected difference cleared, equal strings prove that the flag touched no other
    // bit.
    with.bits[19] = 0;
    EXPECT_EQ(bits_of(with), bits_of(without));
}
