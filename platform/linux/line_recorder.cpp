/*
 * Turns successive reads of the line into a list of level changes, timed in microseconds from the
 * first read. The first call of read fixes the start and its level; later calls add an entry only
 * when the level differs. Monotonic time spaces the edges, and UTC appears just in the heading.
 */
#include "platform/linux/line_recorder.hpp"

#include <cerrno>
#include <cstdio>

#include "calendar/civil_date.hpp"
#include "platform/linux/status_file.hpp"

// Rounding down keeps the fraction and the time of day non-negative before 1970: -1 ns gives s =
// -1, us = 999999 and 1969-12-31T23:59:59.999999Z.
std::string utc_text(int64_t utc_ns) {
    const int64_t s = floor_div(utc_ns, 1'000'000'000);
    const int64_t us = (utc_ns - s * 1'000'000'000) / 1000;
    const CivilDate d = civil_from_days(floor_div(s, 86400));
    const int64_t tod = s - floor_div(s, 86400) * 86400;
    char text[48];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", d.year, d.month, d.day,
                  static_cast<int>(tod / 3600), static_cast<int>(tod / 60 % 60),
                  static_cast<int>(tod % 60), static_cast<int>(us));
    return text;
}

Result<std::unique_ptr<LineRecorder>> LineRecorder::open(const std::string& path) {
    std::unique_ptr<LineRecorder> r(new LineRecorder);
    // The stream need not set errno, so a stale value is cleared first and EIO stands in when none
    // is set.
    errno = 0;
    r->out_.open(path, std::ios::out | std::ios::trunc);
    if (!r->out_) return refused(file_error_text(errno != 0 ? errno : EIO));
    return r;
}

void LineRecorder::read(bool high, int64_t monotonic_ns, int64_t utc_ns,
                        const std::string& source) {
    if (failed_) return;
    if (!writer_) {
        start_ns_ = monotonic_ns;
        level_ = high;
        writer_.emplace(out_, high,
                        "zeitfang --record: the line " + source + " as zeitfang read it, from " +
                            utc_text(utc_ns) + " (UTC)");
        writer_->finish();  // the start's level is on file before the first edge
        return;
    }
    if (high == level_) return;
    level_ = high;
    // A read in the same microsecond as the start still lies after it.
    const VirtualTime at = std::max<VirtualTime>(1, (monotonic_ns - start_ns_) / 1000);
    writer_->add({at, high});
    ++edges_;
}

// A write error in read stays in the stream's state and surfaces here; from then on read does
// nothing.
Result<void> LineRecorder::flush() {
    if (failed_) return refused("schon zuvor fehlgeschlagen");
    errno = 0;
    out_.flush();
    if (out_) return {};
    failed_ = true;
    return refused(file_error_text(errno != 0 ? errno : EIO));
}
