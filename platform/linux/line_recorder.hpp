#pragma once
// --record FILE: the receiver's line as zeitfang read it, in the edge-file format that pcsim
// --replay and line-player read, so that a bad night at a user's site can be replayed. Every
// change of bit 6 between two reads of the status register is an edge at the time of the read
// that saw it. Streamed to the file as it goes: memory does not grow with the run.
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "signal/edge_file.hpp"
#include "textkit/result.hpp"

class LineRecorder {
  public:
    // Opens (and empties) path; refused (German) when it cannot be written.
    static Result<std::unique_ptr<LineRecorder>> open(const std::string& path);

    // The header names the source and the start; written at the first read, whose level the
    // list starts with. utc_ns: the system time of that read.
    void read(bool high, int64_t monotonic_ns, int64_t utc_ns, const std::string& source);
    // Puts what was written on the file. Refused once the file failed; nothing more is
    // written then.
    Result<void> flush();
    uint64_t edges() const { return edges_; }

  private:
    LineRecorder() = default;
    std::ofstream out_;
    std::optional<EdgeListWriter> writer_;
    int64_t start_ns_ = 0;
    bool level_ = false;
    bool failed_ = false;
    uint64_t edges_ = 0;
};

// "2012-01-10T00:30:00.123456Z" for a UTC instant in ns since 1970.
std::string utc_text(int64_t utc_ns);
