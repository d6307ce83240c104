#pragma once
// The receiver's state for one run, and the raw groups of the last minute frame read.
#include <cstdint>

#include "pc/parallel_port_facts.hpp"
struct DecoderState {
    uint16_t status_port = lpt1_status;
    uint8_t second_counter = 0;  // the next pulse within the minute, 0 to 58
    uint8_t display_row = 0;     // the time line; the date line is the row below
    bool first_minute = true;    // no minute is shown until a whole frame has been read
    bool no_adjust = false;      // /NOADJUST: never set the clock
    bool no_sync = false;        // /NOSYNC: no search for the minute mark
    bool filter = false;         // /FILTER: spike filter and re-synchronisation at the mark
    uint8_t pulse_index = 0;     // the count of the pulse read last
};

// What the receiver has done in a run, for the statistics of the simulated PC.
struct ReceiverCounts {
    uint32_t minutes_shown = 0;
    uint32_t spikes_filtered = 0;     // with /FILTER
    uint32_t resynchronisations = 0;  // with /FILTER: the lock taken anew after the first time
    uint32_t minutes_not_whole = 0;   // minutes not shown: their frame was not read whole
    uint32_t pulses_read = 0;         // with /FILTER: seconds read that carried a pulse
    uint32_t samples = 0;             // with /FILTER: samples handed to the time daemon
};

// The groups of one DCF77 minute frame exactly as read, least significant pulse in bit 0.
// Besides what is shown, it keeps the bits that tell a damaged frame from a sound one.
struct FrameFields {
    uint8_t minute_raw = 0;        // pulses 21-27, BCD
    uint8_t hour_raw = 0;          // pulses 29-34, BCD
    uint8_t day_raw = 0;           // pulses 36-41, BCD
    uint8_t weekday_raw = 0;       // pulses 42-44, 1 = Monday
    uint8_t month_raw = 0;         // pulses 45-49, BCD
    uint8_t year_raw = 0;          // pulses 50-57, BCD, year within the century
    uint8_t call_bit = 0;          // pulse 15
    uint8_t announcement_bit = 0;  // pulse 16, A1
    uint8_t summer_time_bit = 0;   // pulse 17, Z1: MESZ
    uint8_t start_bit = 0;         // pulse 0, always 0 when sound
    uint8_t winter_time_bit = 0;   // pulse 18, Z2: MEZ
    uint8_t leap_second_bit = 0;   // pulse 19, A2: a leap second at the end of the hour
    uint8_t time_start_bit = 0;    // pulse 20, S, always 1 when sound
    uint8_t minute_parity = 0;     // pulse 28, P1
    uint8_t hour_parity = 0;       // pulse 35, P2
    uint8_t date_parity = 0;       // pulse 58, P3
};

// The minute shown last as numbers, for the clock that is set from it.
struct DecodedTime {
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;  // within the century
};
