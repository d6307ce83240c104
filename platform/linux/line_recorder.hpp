#pragma once
// --record FILE: the receiver's line as zeitfang read it, in the edge-file format that pcsim
// --replay and line-player read, so that a bad night at a user's site can be replayed. Every
// change of the line that the reads found is an edge at the time the change came (the device's
// own time of it where it gives one, else the read's). Streamed to the file as it goes: memory does
// not grow with the run.
//
// The file is only ever a regular file of zeitfang's own: no link is followed, and a recording
// that is there already (the run before a restart) is kept: the new run is appended after a
// comment that marks the restart, its times going on from the old ones, so that the whole file
// still replays (the line held as it was, where nobody read it). At record_limit_bytes the file
// becomes FILE.1 (an older one goes) and a new FILE begins, so that at most twice the limit is
// on disk.
#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "signal/edge_file.hpp"
#include "textkit/result.hpp"

// Some 12 hours of a line under 900 spikes a minute (1.3 MB an hour), weeks of a clean one.
inline constexpr uint64_t record_limit_bytes = 16u << 20;

// The older recording beside path.
std::string record_older_path(const std::string& path);

class LineRecorder {
  public:
    // Opens path for appending, or makes it; writes the header (source, start) at once. Refused
    // (German) when it cannot be written, is no regular file, or holds something else than a
    // recording of zeitfang (which is then left as it was). monotonic_ns and utc_ns: now.
    static Result<std::unique_ptr<LineRecorder>> open(const std::string& path,
                                                      const std::string& source,
                                                      int64_t monotonic_ns, int64_t utc_ns,
                                                      uint64_t limit_bytes = record_limit_bytes);
    ~LineRecorder();
    LineRecorder(const LineRecorder&) = delete;
    LineRecorder& operator=(const LineRecorder&) = delete;

    // A change of the line, at its time; the first read's level is the one the list starts
    // with. utc_ns: the same instant as the system time.
    void read(bool high, int64_t monotonic_ns, int64_t utc_ns);
    // Puts what was written on the file. Refused once the file failed; nothing more is
    // written then.
    Result<void> flush();
    uint64_t edges() const { return edges_; }

  private:
    LineRecorder() = default;
    Result<void> begin_file(int64_t monotonic_ns, int64_t utc_ns);
    Result<void> rotate(int64_t monotonic_ns, int64_t utc_ns);

    std::string path_;
    std::string source_;
    uint64_t limit_ = record_limit_bytes;
    int fd_ = -1;
    uint64_t on_file_ = 0;  // bytes in the file
    std::ostringstream pending_;
    std::optional<EdgeListWriter> writer_;
    int64_t start_ns_ = 0;   // the monotonic time of this run's (or file's) time 0
    int64_t offset_us_ = 0;  // appended: where this run's times begin in the file's
    int64_t last_us_ = 0;    // the last edge's time since the start
    bool appended_ = false;
    bool started_ = false;  // this run's first read is on file
    bool level_ = false;
    bool failed_ = false;
    std::string failure_;
    uint64_t edges_ = 0;
};

// "2012-01-10T00:30:00.123456Z" for a UTC instant in ns since 1970.
std::string utc_text(int64_t utc_ns);
