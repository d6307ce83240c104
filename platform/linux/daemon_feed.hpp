#pragma once
// zeitfang's samples for the system's time daemon on Linux: the outputs that --ntp-sock and
// --ntp-shm name, opened at start, fed at every second whose time the receiver knows.
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/linux_options.hpp"
#include "platform/linux/status_file.hpp"
#include "textkit/result.hpp"

// Opens every output the options name. Refused with one German line (without the program's
// name) for the first that cannot be used.
Result<void> open_daemon_feed(const LinuxOptions& options);
// With an output the daemon keeps the clock: zeitfang sets it no more (as with /NOADJUST).
bool daemon_feed_active();

// Every read of the receiver's status register: the read that finds the line (bit 6) risen is
// the moment of the rise.
void note_status_read(uint8_t value);
// The system time of the rise just seen. Polling the port, that is the time of the read that
// found it; a line source that has the kernel's own time of the edge gives that instead.
timespec time_of_rise_just_seen();

// One sample: the rise just seen began second `second` of the UTC minute `utc_minute`.
void daemon_feed_send(int64_t utc_minute, uint8_t second, uint8_t leap);
// Samples sent and lost so far, per output.
std::vector<OutputFigures> daemon_feed_figures();
// One line per output on `out`: samples sent and lost. Nothing without outputs.
void daemon_feed_report(std::FILE* out, const char* program_name);
