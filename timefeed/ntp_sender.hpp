#pragma once
// Samples for the system's time daemon, and the two ways they reach it: a datagram to the Unix
// socket that chronyd binds for `refclock SOCK`, and the NTP shared-memory segment of a unit
// (`refclock SHM` in chronyd, the shared-memory driver in ntpd). One sample says: at this system
// time the true time was this whole second. zeitfang and pcsim send through the same code.
#include <sys/time.h>
#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "textkit/result.hpp"

struct TimeSample {
    timespec system_time{};    // CLOCK_REALTIME at the poll that saw the second begin
    int64_t true_seconds = 0;  // the second that began then, in seconds since 1970 (UTC)
    uint8_t leap = 0;          // 0, or 1 (a second inserted) / 2 (one deleted) at the day's end
};

// True time minus system time, in seconds, computed without losing the nanoseconds.
double sample_offset(int64_t true_seconds, const timespec& system_time);

// The datagram as chronyd reads it, in the machine's own byte order.
struct SockSample {
    timeval tv;     // system time
    double offset;  // true time minus tv
    int32_t pulse;  // 0: the sample carries the whole time, not only the second's edge
    int32_t leap;
    int32_t pad;
    int32_t magic;
};
constexpr int32_t sock_sample_magic = 0x534f434b;
SockSample sock_sample_of(const TimeSample& s);

// The NTP shared-memory record. The field order and widths are the interface; the compiler's
// padding (before each time_t on 64-bit machines) is what the readers were built with too.
struct ShmTime {
    int mode;  // 1: the reader compares count before and after it reads
    volatile int count;
    time_t clock_sec;  // the true time
    int clock_usec;
    time_t receive_sec;  // the system time when it was seen
    int receive_usec;
    int leap;
    int precision;  // log2 of the sample's precision in seconds
    int nsamples;
    volatile int valid;
    unsigned clock_nsec;
    unsigned receive_nsec;
    int dummy[8];  // spare: readers leave it alone
};
constexpr key_t shm_key_base = 0x4E545030;  // "NTP0"; unit n is this plus n
// The spare word that holds the process id of the one writer of a record (0: none), so that a
// second writer on the same unit is refused.
constexpr int shm_writer_word = 7;

// Writes s into the record the way a reader can tell a record caught half-written: valid off,
// count up, the fields, count up, valid on. Answers whether the sample before it was never read
// (valid was still on), which is a sample lost.
bool write_shm_sample(ShmTime& record, const TimeSample& s);

// Where samples go. A daemon that goes away costs samples, never the program: what could not
// be delivered is counted.
class SampleSender {
  public:
    virtual ~SampleSender() = default;
    virtual void send(const TimeSample& s) = 0;
    virtual std::string target() const = 0;  // the path or the unit, for messages
    uint64_t sent = 0;                       // samples handed over
    uint64_t dropped = 0;                    // of those, lost: not delivered, or never read
};

// Both are refused with one German reason when the output cannot be used now: no socket at
// path, nobody bound to it, no permission; no segment for the unit, one that cannot be
// written, or one that another living process writes already. The SHM sender takes the
// segment created anew under the unit's key when the one it had was removed.
Result<std::unique_ptr<SampleSender>> open_sock_sender(const std::string& path);
Result<std::unique_ptr<SampleSender>> open_shm_sender(int unit);
