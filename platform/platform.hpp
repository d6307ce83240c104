#pragma once
// The operations through which zeitfang and portblick reach the machine: an 80x25 text console,
// the PC keyboard buffer, the DOS clock, the I/O port space, the command line and the exit code.
// Which realisation answers is chosen when linking: platform/linux for the real PC,
// platform/sim for the simulated one that the tests and pcsim run.
#include <cstdint>
#include <optional>

#include "pc/pc_keys.hpp"  // key_escape
#include "textkit/bounded_text.hpp"

struct TimeOfDay {
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t hundredths = 0;
};

struct CalendarDate {
    uint16_t year = 1980;  // in full
    uint16_t month = 1;
    uint16_t day = 1;
};

struct ParsedDecimal {
    int32_t value = 0;
    uint16_t error_position = 0;  // 0 on success, else the 1-based position of the fault
};

// Console. Positions are (column, row) from (1, 1); a position off the 80x25 screen is ignored.
// A text written with a width is right-aligned in it and never cut. Every write is on the screen
// when the call returns.
void console_goto(uint8_t column, uint8_t row);
uint8_t console_row();
void console_clear_eol();
void console_clear();
void console_write(const BoundedText& text, uint16_t width = 0);
void console_write(char c, uint16_t width = 0);
void console_write_int(int32_t value, uint16_t width = 0);
void console_newline();

// Keyboard. A key without a character arrives as two codes: 0, then its scan code.
bool key_waiting();
uint8_t read_key();

// A busy wait: nothing else happens meanwhile.
void delay_ms(uint16_t milliseconds);
// A wait for the line at `port` to change: the program would look again after poll_ms, and has
// nothing else to do before at_most_ms unless the line changes. At each look it would wait so
// again, unless the line changed or a key came, for as long as the clock reads less than
// same_ms past what it read last (0: no more than that reading). Where the line tells its
// changes (a device's report on Linux) the realisation may sleep until the change or a key, at
// most at_most_ms; where it tells only a pulse's rise (a printer port's interrupt), it may look
// for the pulse's end at fewer, planned times, within at_most_ms and same_ms; elsewhere it is
// delay_ms(poll_ms), as on a DOS PC.
void line_wait_ms(uint16_t port, uint16_t poll_ms, uint16_t at_most_ms, uint16_t same_ms);

// The DOS clock: a time of day and a date. Values that DOS refuses change nothing.
TimeOfDay clock_get_time();
CalendarDate clock_get_date();  // MS-DOS get-date service
void clock_set_time(uint16_t hour, uint16_t minute, uint16_t second, uint16_t hundredths);
void clock_set_date(uint16_t year, uint16_t month, uint16_t day);

// One 8-bit access to the I/O port space; nothing cached, nothing repeated.
uint8_t port_in(uint16_t port);
void port_out(uint16_t port, uint8_t value);

// The words of the command line; argument(k) is empty when k exceeds argument_count().
uint16_t argument_count();
BoundedText argument(uint16_t k);

ParsedDecimal parse_decimal(const BoundedText& text);

// The changes of the receiver's line (bit 6 of the status port) as the realisation saw them in
// the program's reads, numbered from 1: the number of the change that the last read found, 0
// before the first. Asked at the poll that saw an edge, it names that edge.
uint32_t line_last_change();

// The time daemon's feed. The receiver calls this for the edge that began a second pulse whose
// time it knows, by the number line_last_change gave at the poll that saw it: second `second`
// (0 to 59, 60 in a leap second) of the UTC minute `utc_minute` (minutes since 1970-01-01 00:00
// UTC); `leap` is 1 in the hour before a leap second that the frames announce, else 0. The
// realisation passes the sample on with that edge's own time, or drops it when no feed was asked
// for or it no longer knows the edge.
void second_edge_seen(uint32_t edge, int64_t utc_minute, uint8_t second, uint8_t leap);

// What the receiver shows and what it knows of its reception, told as it happens, for whoever
// watches it without reading its screen (a service's log and status, a simulation's figures).
struct MinuteShown {
    // The minute as UTC minutes since 1970-01-01 00:00; empty when its lines name no real
    // minute (a damaged frame shows hex digits, "???", a day the month does not have).
    std::optional<int64_t> utc_minute;
    bool summer_time = false;    // summer time, else standard time
    bool may_set_clock = false;  // sure enough to set the clock from (with /NOADJUST, not set)
    // The minute as its two lines show it, in one line of code page 437: the time line's hour
    // and minute and its zone, then the date line.
    BoundedText text;
};
// The time and date lines of a minute have just been written.
void minute_shown(const MinuteShown& minute);

// The receiver's wait for the minute mark: it has written that it waits, or, the mark found, it
// has taken that away again.
enum class MarkWait : uint8_t { waiting, found };
void minute_mark_wait(MarkWait state);

// The receiver's figures, told whenever one of them may have changed, before the program's
// next port read or key test (the same figures may come again).
enum class LockFigure : uint8_t { searching, phase, minute, time };
struct ReceiverFigures {
    uint32_t minutes_shown = 0;
    uint32_t minutes_not_shown = 0;   // their frame was not read whole (/FILTER)
    uint32_t spikes_filtered = 0;     // /FILTER
    uint32_t resynchronisations = 0;  // /FILTER: the lock taken anew after the first time
    uint32_t pulses_read = 0;         // /FILTER: seconds read that carried a pulse
    uint32_t samples = 0;             // /FILTER: samples handed to the time daemon
    // /FILTER's reception; the plain receiver knows none of what follows.
    bool reception = false;
    bool line_inverted = false;  // the module's line is read upside down
    LockFigure lock = LockFigure::searching;
    // With a lock: the seconds of the last 60 read sure, the spread of the pulses' rises about
    // the lock's place, the mean lengths of 0- and 1-pulses lately (0: none yet), spikes a
    // minute; with the time known, its lead over the next candidate.
    uint32_t seconds_sure_last_minute = 0;
    double phase_spread_ms = 0;
    double mean_zero_ms = 0;
    double mean_one_ms = 0;
    double spikes_a_minute = 0;
    double margin = 0;
};
void receiver_figures(const ReceiverFigures& figures);

// Ends the program with that code after restoring what start-up changed.
[[noreturn]] void program_exit(uint8_t code);
