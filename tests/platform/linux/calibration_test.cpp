// --calibrate's reading of chronyd's refclocks log, on lines as chronyd 4.3 writes them.
#include "platform/linux/calibration.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

namespace {

const char banner[] =
    "===============================================================================\n"
    "   Date (UTC) Time         Refid  DP L P  Raw offset   Cooked offset      Disp.\n"
    "===============================================================================\n";

// A raw sample of REFID whose raw offset is `raw` seconds, with the cooked one `cooked`.
std::string raw_line(const char* refid, int second, double raw, double cooked) {
    char line[128];
    std::snprintf(line, sizeof line,
                  "2027-01-03 04:25:%02d.970165 %-5s   %d N 0  %e  %e  2.000e-08\n", second % 60,
                  refid, second % 4, raw, cooked);
    return line;
}

// Every fourth second chronyd logs the filtered sample: no raw offset.
const char filtered_line[] =
    "2027-01-03 04:25:02.970080 DCF     - N -       -        1.299200e-01  2.000e-08\n";

std::string offset_line(const std::string& report) {
    const size_t end = report.find_last_of('\n', report.size() - 2);
    return report.substr(end + 1);
}

TEST(Calibration, TheOffsetTakesTheMedianRawOffsetOutAndIsTheLastLine) {
    // A source 30 ms early (the clock looks 30 ms slow), with a little jitter and two spikes
    // far off; an offset already on the line (the cooked column) changes nothing; another
    // source's samples and the filtered lines are left out; the banner comes again midway.
    std::string log = banner;
    for (int i = 0; i < 40; ++i) {
        const double raw =
            0.0300 + ((i * 7) % 5 - 2) * 0.0002 + (i == 11 ? 0.4 : 0) + (i == 23 ? -0.3 : 0);
        log += raw_line("DCF", i, raw, raw + 0.1);
        log += raw_line("GPS", i, -0.5, -0.5);
        if (i % 4 == 3) log += filtered_line;
        if (i == 20) log += banner;
    }
    std::istringstream in(log);
    const Result<Calibration> c = calibrate_from_refclocks(in, "DCF");
    ASSERT_TRUE(c) << c.refusal();
    EXPECT_EQ(c->samples, 40U);
    EXPECT_NEAR(c->median_s, 0.0300, 0.0001);
    EXPECT_LT(c->spread_s, 0.0005);  // the two spikes move neither the median nor the spread
    const std::string report = calibration_report(*c, "DCF");
    EXPECT_EQ(offset_line(report), "offset -0.0300\n");
    EXPECT_NE(report.find("40 Proben von DCF"), std::string::npos);

    // A module 23.4 ms late, as a refid of its own.
    std::string late = banner;
    for (int i = 0; i < 30; ++i) late += raw_line("DCFS", i, -0.0234, -0.0234);
    std::istringstream late_in(late);
    const Result<Calibration> l = calibrate_from_refclocks(late_in, "DCFS");
    ASSERT_TRUE(l) << l.refusal();
    EXPECT_EQ(offset_line(calibration_report(*l, "DCFS")), "offset 0.0234\n");
}

TEST(Calibration, RefusedWithoutARefclocksLogOrEnoughSamples) {
    std::string few = banner;
    for (int i = 0; i < 29; ++i) few += raw_line("DCF", i, 0.03, 0.03);
    std::string other_source = banner;
    for (int i = 0; i < 40; ++i) other_source += raw_line("GPS", i, 0.03, 0.03);
    // An unfinished last line is left out: 29 finished samples are still too few.
    const std::string unfinished = few + raw_line("DCF", 30, 0.03, 0.03).substr(0, 40);
    const struct {
        std::string text;
        std::string refusal;
    } cases[] = {
        {few, "29 Proben von DCF, es braucht mindestens 30"},
        {other_source, "0 Proben von DCF, es braucht mindestens 30"},
        {unfinished, "29 Proben von DCF, es braucht mindestens 30"},
        {"", "kein Refclock-Protokoll von chronyd (log refclocks): keine Probe darin"},
        {banner, "kein Refclock-Protokoll von chronyd (log refclocks): keine Probe darin"},
        // chronyd's measurements log, and any other text.
        {std::string(banner) + "2027-01-03 04:25:05 192.168.1.1     N  2 111 111 1111  10  6 1.00 "
                               "-1.234e-04  2.345e-03\n",
         "Zeile 4 ist keine Zeile eines Refclock-Protokolls von chronyd (log refclocks)"},
        {"refclock SOCK /run/zeitfang/dcf.sock refid DCF\n",
         "Zeile 1 ist keine Zeile eines Refclock-Protokolls von chronyd (log refclocks)"},
        {std::string(banner) + raw_line("DCF", 1, 0.03, 0.03).replace(40, 12, "  nan-value  "),
         "Zeile 4 ist keine Zeile eines Refclock-Protokolls von chronyd (log refclocks)"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        const Result<Calibration> r = calibrate_from_refclocks(in, "DCF");
        EXPECT_FALSE(r);
        EXPECT_EQ(r.refusal(), c.refusal);
    }
}

}  // namespace
