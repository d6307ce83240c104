/*
 * Works out the offset option for a chronyd refclock from the raw offsets in its refclocks log.
 * linux_calibrate opens the file, calibrate_from_refclocks checks each complete line and gathers
 * the raw samples of one refid, and calibration_report words the result in German. The offset is
 * the negated median, so single outliers hardly move it. A line of unknown form refuses the whole
 * file rather than being skipped.
 */
#include "platform/linux/calibration.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/linux/linux_start.hpp"
#include "textkit/errno_text.hpp"

namespace {

// The fields are views into the line's own text and hold only until that text changes.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// The number must fill the whole text and be finite: "1.5x" and "inf" both fail. value may have
// been overwritten even then.
bool is_number(std::string_view text, double& value) {
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && std::isfinite(value);
}

bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// chronyd's banner: a rule of '=' and the column heads, repeated now and then.
bool is_banner(std::string_view line) {
    // Blank lines pass as banner too, the empty one included.
    if (line.find_first_not_of(' ') == std::string_view::npos) return true;
    if (line.find_first_not_of('=') == std::string_view::npos) return true;
    return line.find("Refid") != std::string_view::npos &&
           line.find("Raw offset") != std::string_view::npos;
}

// "2027-01-03" and "04:13:15.540248": the shape chronyd writes them in.
bool is_date_time(std::string_view date, std::string_view time) {
    return date.size() == 10 && date[4] == '-' && date[7] == '-' && time.size() >= 8 &&
           time[2] == ':' && time[5] == ':';
}

// Interpolates between the two nearest ranks. With four values and q = 0.5, at is 1.5, so the
// result lies halfway between sorted[1] and sorted[2]. The values must be in ascending order and
// at least one, since size() - 1 would wrap on none.
double quantile(const std::vector<double>& sorted, double q) {
    const double at = q * static_cast<double>(sorted.size() - 1);
    const auto low = static_cast<size_t>(std::floor(at));
    const size_t high = std::min(low + 1, sorted.size() - 1);
    const double part = at - static_cast<double>(low);
    return sorted[low] * (1 - part) + sorted[high] * part;
}

std::string seconds_text(double s, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, s);
    return text;
}

// Decimal comma for the German text: 0.0123 s gives "12,3".
std::string ms_text(double s) {
    std::string text = seconds_text(s * 1000, 1);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

}  // namespace

Result<Calibration> calibrate_from_refclocks(std::istream& log, std::string_view refid) {
    std::vector<double> raw;
    size_t lines = 0;
    size_t records = 0;
    std::string line;
    while (std::getline(log, line)) {
        ++lines;
        if (log.eof()) break;  // no line feed: a line chronyd had not finished
        if (is_banner(line)) continue;
        const std::vector<std::string_view> f = fields_of(line);
        double value = 0;
        double raw_offset = 0;
        const bool raw_sample =
            f.size() == 9 && is_digits(f[3]) && is_digits(f[5]) && is_number(f[6], raw_offset);
        // A filtered record has dashes where a raw one has its counts and raw offset. It is valid
        // but adds no sample.
        const bool filtered = f.size() == 9 && f[3] == "-" && f[5] == "-" && f[6] == "-";
        if (f.size() != 9 || !is_date_time(f[0], f[1]) || (!raw_sample && !filtered) ||
            !is_number(f[7], value) || !is_number(f[8], value)) {
            return refused(
                "Zeile " + std::to_string(lines) +
                " ist keine Zeile eines Refclock-Protokolls von chronyd (log refclocks)");
        }
        // Records of other refids and filtered ones count here as well, so a log without any
        // record is told apart from one with too few samples of this refid.
        ++records;
        if (raw_sample && f[2] == refid) raw.push_back(raw_offset);
    }
    // Tested before the counts, so that a read error is not reported as missing samples.
    if (log.bad()) return refused("die Datei ließ sich nicht ganz lesen");
    if (records == 0) {
        return refused("kein Refclock-Protokoll von chronyd (log refclocks): keine Probe darin");
    }
    if (raw.size() < calibration_least_samples) {
        return refused(std::to_string(raw.size()) + " Proben von " + std::string(refid) +
                       ", es braucht mindestens " + std::to_string(calibration_least_samples));
    }
    std::sort(raw.begin(), raw.end());
    Calibration c;
    c.samples = raw.size();
    c.median_s = quantile(raw, 0.5);
    // Half the distance between the 16 % and 84 % quantiles equals one standard deviation for
    // normally distributed errors, yet a few outliers barely affect it.
    c.spread_s = (quantile(raw, 0.84) - quantile(raw, 0.16)) / 2;
    // chronyd adds the option to each raw offset: the median then comes to 0.
    c.offset_s = -c.median_s;
    return c;
}

// The offset line keeps the decimal point, as it is meant for chronyd's configuration. A median of
// 0 negates to -0.0, which would print with a minus sign, hence the test for 0.
std::string calibration_report(const Calibration& c, std::string_view refid) {
    std::ostringstream out;
    out << c.samples << " Proben von " << refid << "\n"
        << "Median der Abweichung: " << ms_text(c.median_s) << " ms (positiv: die Uhr geht nach)\n"
        << "Streuung: " << ms_text(c.spread_s) << " ms\n"
        << "Für die refclock-Zeile von chronyd:\n"
        << "offset " << seconds_text(c.offset_s == 0 ? 0 : c.offset_s, 4) << "\n";
    return out.str();
}

int linux_calibrate(const std::string& path, const std::string& refid) {
    const std::string what = "zeitfang: --calibrate " + path + ": ";
    errno = 0;
    struct stat st {};
    // Opening a directory for reading can succeed on Linux and fail only at the first read, so it
    // is ruled out beforehand and errno set for the message below.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) errno = EISDIR;
    std::ifstream file;
    if (errno != EISDIR) file.open(path);
    if (!file.is_open()) {
        linux_refuse(what + errno_words(errno) + " (" + errno_name(errno) + ").");
    }
    const Result<Calibration> c = calibrate_from_refclocks(file, refid);
    if (!c) linux_refuse(what + c.refusal() + ".");
    const std::string report = calibration_report(*c, refid);
    std::fputs(report.c_str(), stdout);
    // Output is buffered, so a failed write may show only at the flush; the exit code is then 2.
    return std::fflush(stdout) == 0 ? 0 : 2;
}
