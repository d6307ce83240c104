#pragma once
// --status FILE: the receiver's state for monitoring, in the Prometheus text format that a
// node exporter's textfile collector reads. The figures are a plain record: whoever knows one
// more fills it in and gives it its lines in prometheus_text(); a figure not known is left
// out rather than written as 0.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "textkit/result.hpp"

struct OutputFigures {
    std::string target;  // the socket's path or "SHM n"
    uint64_t sent = 0;
    uint64_t lost = 0;
};

struct StatusFigures {
    // Known to the screen and the realisation, in every mode.
    uint64_t minutes_shown = 0;
    std::optional<int64_t> last_minute_utc_s;    // the minute shown last, as its UTC start
    std::optional<double> last_minute_shown_at;  // the system time it was shown (Unix s)
    uint64_t clock_settings = 0;                 // settings the system accepted
    uint64_t line_edges = 0;                     // changes of the line seen by the reads
    double started_at = 0;                       // the system time of the start (Unix s)
    std::vector<OutputFigures> outputs;

    // Known only to the receiver (/FILTER's reception): left empty where it has no such figure.
    std::optional<bool> lock_held;
    std::optional<uint64_t> minutes_not_shown;
    std::optional<uint32_t> seconds_sure_last_minute;  // of the 60 before the latest read
    std::optional<double> phase_spread_ms;  // spread of the pulses' rises about the lock's place
    std::optional<uint64_t> spikes;
    // What /FILTER's quality rows show besides.
    std::optional<double> zero_pulse_ms, one_pulse_ms;  // mean lengths lately
    std::optional<double> spikes_last_minute;
    std::optional<std::string> lock_state;  // one of lock_states
    std::optional<double> decision_margin;  // the time's lead over the next candidate
    std::optional<bool> line_inverted;      // the module's line is read upside down
};

// The lock's states as the status names them, in order: searching for the second, the phase of
// the second held, the minute mark found, the time known.
inline constexpr const char* lock_states[] = {"searching", "phase", "minute", "time"};

// The figures only the receiver knows, as it told them, where it knows them: /FILTER's phase
// lock and readings, and its counts of minutes not shown and spikes; nothing for the plain
// receiver.
void add_receiver_figures(const ReceiverFigures& told, StatusFigures& figures);

// The whole file's text: HELP and TYPE lines, one sample each (one per output for the samples).
std::string prometheus_text(const StatusFigures& figures);

// A file's errno as the German reason: "keine Berechtigung (EACCES)".
std::string file_error_text(int error);

// Whether path can be written (or made), changing nothing: it is a regular file or none yet
// (never a device node, FIFO, socket, directory or link); an existing file is opened for writing
// and closed as it was, and a file is made in its directory and removed again (the rename of
// replace_file needs the directory).
Result<void> check_writable(const std::string& path);

// Writes text to a new file beside path and renames it over path, so that a reader sees the
// old file or the new one, never a part; never over anything but a regular file. Refused with
// the German reason.
Result<void> replace_file(const std::string& path, const std::string& text);
