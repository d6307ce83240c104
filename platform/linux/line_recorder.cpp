#include "platform/linux/line_recorder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "calendar/civil_date.hpp"
#include "platform/linux/status_file.hpp"

namespace {

constexpr const char* header_start = "# zeitfang --record: ";
constexpr const char* header_words = "zeitfang --record: ";
// What is put on file at once: the pending text grows to this between flushes at most.
constexpr size_t pending_most = size_t{64} * 1024;

std::string header(const std::string& source, int64_t utc_ns) {
    return std::string(header_words) + "the line " + source + " as zeitfang read it, from " +
           utc_text(utc_ns) + " (UTC)";
}

// The UTC instant a header names, in ns; empty when the line is none of ours.
std::optional<int64_t> header_utc(const std::string& line) {
    const size_t from = line.rfind(", from ");
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, us = 0;
    if (from == std::string::npos ||
        std::sscanf(line.c_str() + from, ", from %4d-%2d-%2dT%2d:%2d:%2d.%6dZ", &y, &mo, &d, &h,
                    &mi, &s, &us) != 7) {
        return std::nullopt;
    }
    const int64_t seconds =
        days_from_civil(y, mo, d) * 86400 + int64_t{h} * 3600 + int64_t{mi} * 60 + s;
    return seconds * 1'000'000'000 + static_cast<int64_t>(us) * 1000;
}

Result<void> write_all(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return refused(file_error_text(n < 0 ? errno : EIO));
        done += static_cast<size_t>(n);
    }
    return {};
}

Result<int> open_regular(const std::string& path, int flags) {
    // No link followed, no terminal taken, no wait on a FIFO put there meanwhile. Read too: a
    // recording there already is looked at before it is gone on with.
    const int fd =
        ::open(path.c_str(),
               O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | flags, 0644);
    if (fd < 0) {
        if (errno == ELOOP) return refused("ein symbolischer Verweis; zeitfang folgt ihm nicht");
        return refused(file_error_text(errno));
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refused("keine gewöhnliche Datei");
    }
    return fd;
}

// What the end of a recording on file says: the last edge's time (us) and level. A last line
// cut short (a run killed while writing, a full disk) is cut off.
struct FileEnd {
    int64_t last_us = 0;
    bool level = false;
};

Result<FileEnd> read_end(int fd, uint64_t size) {
    FileEnd end;
    const uint64_t from = size > 8192 ? size - 8192 : 0;
    std::string tail(static_cast<size_t>(size - from), '\0');
    if (pread(fd, tail.data(), tail.size(), static_cast<off_t>(from)) !=
        static_cast<ssize_t>(tail.size())) {
        return refused(file_error_text(errno != 0 ? errno : EIO));
    }
    const size_t last_newline = tail.rfind('\n');
    const size_t whole = last_newline == std::string::npos ? 0 : last_newline + 1;
    if (whole != tail.size()) {
        if (ftruncate(fd, static_cast<off_t>(from + whole)) != 0) {
            return refused(file_error_text(errno));
        }
        tail.resize(whole);
    }
    std::istringstream lines(tail);
    std::string line;
    while (std::getline(lines, line)) {
        long long seconds = 0, micro = 0;
        int level = 0;
        if (line.empty() || line[0] == '#' ||
            std::sscanf(line.c_str(), "%lld.%6lld %d", &seconds, &micro, &level) != 3) {
            continue;
        }
        end.last_us = seconds * 1'000'000 + micro;
        end.level = level == 1;
    }
    return end;
}

}  // namespace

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

std::string record_older_path(const std::string& path) {
    return path + ".1";
}

Result<std::unique_ptr<LineRecorder>> LineRecorder::open(const std::string& path,
                                                         const std::string& source,
                                                         int64_t monotonic_ns, int64_t utc_ns,
                                                         uint64_t limit_bytes) {
    std::unique_ptr<LineRecorder> r(new LineRecorder);
    r->path_ = path;
    r->source_ = source;
    r->limit_ = limit_bytes;
    Result<int> fd = open_regular(path, O_APPEND);
    if (!fd) return refused(fd.refusal());
    r->fd_ = *fd;
    struct stat st {};
    if (fstat(r->fd_, &st) != 0) return refused(file_error_text(errno));
    if (st.st_size == 0) {
        if (Result<void> begun = r->begin_file(monotonic_ns, utc_ns); !begun) {
            return refused(begun.refusal());
        }
        return r;
    }
    // A file there already: only a recording of zeitfang's is gone on with.
    char first[160] = {};
    const ssize_t n = pread(r->fd_, first, sizeof first - 1, 0);
    if (n < static_cast<ssize_t>(std::strlen(header_start)) ||
        std::strncmp(first, header_start, std::strlen(header_start)) != 0) {
        return refused("keine Aufnahme von zeitfang; sie bleibt, wie sie ist");
    }
    Result<FileEnd> end = read_end(r->fd_, static_cast<uint64_t>(st.st_size));
    if (!end) return refused(end.refusal());
    if (fstat(r->fd_, &st) != 0) return refused(file_error_text(errno));
    r->on_file_ = static_cast<uint64_t>(st.st_size);
    // This run's times go on from the file's: as far after its start as the system time says,
    // and never before its last edge (the clock may have been set back meanwhile).
    const std::string first_line(first, std::strcspn(first, "\n"));
    int64_t offset_us = end->last_us + 1;
    if (const auto file_utc = header_utc(first_line)) {
        offset_us = std::max(offset_us, (utc_ns - *file_utc) / 1000);
    }
    r->offset_us_ = offset_us;
    r->start_ns_ = monotonic_ns;
    r->appended_ = true;
    r->writer_.emplace(r->pending_, end->level, EdgeListWriter::Continuing{});
    char at[48];
    std::snprintf(at, sizeof at, "%" PRId64 ".%06" PRId64, offset_us / 1'000'000,
                  offset_us % 1'000'000);
    r->pending_ << "# zeitfang --record again after a restart: the line " << source << " from "
                << utc_text(utc_ns) << " (UTC), at " << at
                << " s of this file; the line was not read in between.\n";
    if (Result<void> flushed = r->flush(); !flushed) return refused(flushed.refusal());
    return r;
}

LineRecorder::~LineRecorder() {
    if (fd_ >= 0) ::close(fd_);
}

Result<void> LineRecorder::begin_file(int64_t monotonic_ns, int64_t utc_ns) {
    start_ns_ = monotonic_ns;
    offset_us_ = 0;
    last_us_ = 0;
    appended_ = false;
    started_ = false;
    writer_.emplace(pending_, false, header(source_, utc_ns));
    return flush();
}

void LineRecorder::read(bool high, int64_t monotonic_ns, int64_t utc_ns) {
    if (failed_) return;
    if (!started_) {
        // This run's first read: the level at its start (an edge where an appended run finds
        // the line otherwise than the last one left it).
        started_ = true;
        if (appended_) {
            writer_->add({offset_us_, high});
        } else {
            writer_->start(high);
        }
        level_ = high;
        (void)flush();
        return;
    }
    if (high == level_) return;
    level_ = high;
    // An edge in the same microsecond as the start, or as the edge before, still lies after it.
    const int64_t since_us = std::max<int64_t>(last_us_ + 1, (monotonic_ns - start_ns_) / 1000);
    last_us_ = since_us;
    writer_->add({offset_us_ + since_us, high});
    ++edges_;
    const auto pending = static_cast<uint64_t>(pending_.tellp());
    if (on_file_ + pending >= limit_) {
        if (Result<void> rotated = rotate(monotonic_ns, utc_ns); !rotated) {
            failed_ = true;
            failure_ = rotated.refusal();
        }
    } else if (pending >= pending_most) {
        (void)flush();
    }
}

Result<void> LineRecorder::rotate(int64_t monotonic_ns, int64_t utc_ns) {
    if (Result<void> flushed = flush(); !flushed) return flushed;
    const std::string older = record_older_path(path_);
    struct stat st {};
    if (lstat(older.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        return refused(older + ": keine gewöhnliche Datei");
    }
    if (std::rename(path_.c_str(), older.c_str()) != 0) return refused(file_error_text(errno));
    ::close(fd_);
    fd_ = -1;
    Result<int> fd = open_regular(path_, O_EXCL);
    if (!fd) return refused(fd.refusal());
    fd_ = *fd;
    on_file_ = 0;
    if (Result<void> begun = begin_file(monotonic_ns, utc_ns); !begun) return begun;
    started_ = true;
    writer_->start(level_);
    return flush();
}

Result<void> LineRecorder::flush() {
    if (failed_) return refused(failure_.empty() ? "schon zuvor fehlgeschlagen" : failure_);
    const std::string text = pending_.str();
    pending_.str("");
    if (text.empty()) return {};
    if (Result<void> written = write_all(fd_, text); !written) {
        failed_ = true;
        return written;
    }
    on_file_ += text.size();
    return {};
}
