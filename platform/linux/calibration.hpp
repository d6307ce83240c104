#pragma once
// zeitfang --calibrate: the module's constant delay, from chronyd's refclocks log. A receiver
// module lags the transmitter by a constant 10-30 ms (its filter and demodulator), plus about
// 3.3 us per km of the way; chronyd takes that out with the refclock's `offset` option. Run the
// source `noselect` beside NTP servers for some hours with `log refclocks`: each raw sample then
// says how far the source is from the time the servers keep, and their median is the delay.
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "textkit/result.hpp"

struct Calibration {
    size_t samples = 0;   // raw samples of the refid
    double median_s = 0;  // their median raw offset (chronyd's: positive, the clock is slow)
    double spread_s = 0;  // half the distance from their 16th to their 84th percentile
    double offset_s = 0;  // the `offset` for the refclock line that takes the median out
};

// The fewest samples a calibration is made from.
constexpr size_t calibration_least_samples = 30;

// Reads a refclocks log: chronyd's banner lines, and lines
//     DATE TIME REFID DP L P RAW COOKED DISPERSION
// of which the raw samples (DP and P numbers, RAW a number) of `refid` are taken. Refused (a
// German line without the program's name) for text that is no refclocks log, naming the first
// line that is none, and for fewer than calibration_least_samples samples of the refid. An
// unfinished last line (no line feed: chronyd was writing it) is left out.
Result<Calibration> calibrate_from_refclocks(std::istream& log, std::string_view refid);

// What --calibrate prints: the count, the median and the spread, and as its last line exactly
// "offset S" (seconds, four decimals).
std::string calibration_report(const Calibration& c, std::string_view refid);

// zeitfang --calibrate FILE [--refid ID]: the report on standard output, exit code 0; a file
// that cannot be read, is no refclocks log or holds too few samples is one line on standard
// error naming it, exit code 2.
int linux_calibrate(const std::string& path, const std::string& refid);
