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

// Opens every output the options name; the feed then observes the line's changes. Refused with one
// German line (without the program's name) for the first that cannot be used; then none is open.
Result<void> open_daemon_feed(const LinuxOptions& options);
// After a refusal: what of the outputs is only not there yet and comes by itself once the daemon
// runs ("den Socket PATH": nothing at the path, or a socket nobody has bound; "den
// NTP-Speicherbereich N": no segment under the unit's key), or nothing when the refusal is of
// another kind (a file at the path, no right to it, another writer of the unit).
std::optional<std::string> daemon_feed_awaited(const LinuxOptions& options);
// With an output the daemon keeps the clock: zeitfang sets it no more (as with /NOADJUST).
bool daemon_feed_active();

// One sample: the line's change `edge` (its serial; the kernel's timestamp of it where the device
// gives one) began second `second` of the UTC minute `utc_minute`. Nothing for an edge no longer
// among the last few, nor for one a read found long after the read before it (it may have come
// anywhere between). Gives true at the call where such edges have come to most of the last few
// (untimed_sample_tell): then the log says why the daemon hears nothing, in
// daemon_feed_untimed_line.
bool daemon_feed_send(uint32_t edge, int64_t utc_minute, uint8_t second, uint8_t leap);
constexpr const char* daemon_feed_untimed_line =
    "Der Beginn der Pulse ist nicht auf 15 ms genau zu bestimmen: keine Proben für den Zeitdienst.";
// The samples due whose edges were not known to 15 ms, and were left out: the log says so once five
// of the last eight were (a read made late now and then is no reason), and again only once
// eight in a row have gone out since.
struct UntimedSamples {
    uint8_t last = 0;  // the last eight due, newest in bit 0: 1 where left out
    bool told = false;
};
// The next sample due, timed or not: whether the log should say now that samples are left out.
bool untimed_sample_tell(UntimedSamples& untimed, bool timed);
// Samples sent and lost so far, per output.
std::vector<OutputFigures> daemon_feed_figures();
// One line per output on `out`: samples sent and lost. Nothing without outputs.
void daemon_feed_report(std::FILE* out, const char* program_name);
