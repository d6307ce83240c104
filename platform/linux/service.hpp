#pragma once
// zeitfang as a service: what --headless, --record and --status add to a run, and what the
// service manager hears through its notify socket. Without a terminal the console becomes one
// line per event on standard error ("zeitfang: ..."), and SIGTERM, SIGINT and SIGHUP end the
// run cleanly with exit code 0; with a terminal those signals end it with the same closing
// lines as ESC, below the restored terminal. The program itself is the same in either mode.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/linux/linux_options.hpp"
#include "platform/linux/screen_events.hpp"
#include "platform/linux/status_file.hpp"
#include "platform/platform.hpp"
#include "textkit/result.hpp"

struct ServiceOptions {
    bool headless = false;
    std::string record;       // --record FILE
    std::string status;       // --status FILE
    std::string line_device;  // the device file of --line (an input no output may name)
    std::string ntp_sock;     // --ntp-sock (the same)
    std::string source;       // the line as the header and the log name it: "--line ..." or ports
    uint16_t status_port = 0;
};

// What zeitfang's options give the service: the headless mode, the files, the line's device
// (where --line names one), and `source` as the header and the log name the line.
ServiceOptions service_options_of(const LinuxOptions& options, uint16_t status_port,
                                  const std::string& source);

// Looks at the files the options name (see service_files.hpp). Refused with one German line
// (without the program's name) when one cannot be used. From here on the signals are the
// service's: see above, and the status register at status_port is the line whose changes it
// watches.
Result<void> service_open(const ServiceOptions& options);
bool service_wanted();  // service_open was called: this run is zeitfang's
bool service_headless();

// Without a terminal, what mends itself is waited for rather than refused: the line's device
// not plugged in yet, the daemon's socket not bound yet, its segment not made yet. One call is
// one wait of a few seconds before the caller tries again: the first of a run for `what` writes
// one log line (`reason`, and that it is waited for), STATUS= says what it waits for, the
// watchdog hears from it meanwhile, and SIGTERM, SIGINT or SIGHUP end the run with exit code 0.
// READY=1 comes only once the start has succeeded.
void service_wait(const std::string& what, const std::string& reason);
// How long one wait lasts.
constexpr int service_wait_seconds = 5;

// Opens the time daemon's outputs (open_daemon_feed). Without a terminal an output that is only
// not there yet is waited for (service_wait) until it comes; any other refusal is given back,
// for the caller to tell before the terminal is looked at.
Result<void> service_open_daemon_feed(const LinuxOptions& options);

// The line is open and the outputs connected: READY=1, and the start's line.
void service_ready();

// What the receiver tells of itself: each minute it shows (a log line, the state, the status
// written at once), and its figures as they change (for the status and the log).
void service_minute_shown(const MinuteShown& minute);
void service_receiver_figures(const ReceiverFigures& figures);
// The receiver's wait for the minute mark: a log line and the state, each once.
void service_mark_wait(MarkWait state);

// One line for the log: on standard error without a terminal, "zeitfang: " before it.
void service_log(const std::string& line);

// The console has just left `row` by a new line, with the screen as it now is: a line of the
// log (the banner).
void service_row_finished(const TextScreen& screen, uint8_t row);
// A clock setting the program asked for: what was set ("Uhr gestellt auf 01:31:00,00"), and
// the errno of a refusal (0: set).
void service_clock_set(bool time_of_day, const std::string& what, int error);

// At every poll: the duties that are due (watchdog, status, notify, flushing the recording).
// When an exit signal has come, ends the run here.
void service_poll();

// The end of the run: STOPPING=1, the line given back, the terminal restored, the files
// closed, the closing lines of samples; then exit with code.
[[noreturn]] void service_exit(int code);
