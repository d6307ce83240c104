#pragma once
// The receiver's state for one run: its options and count, its counts, the minute shown.
#include <cstdint>

#include "pc/parallel_port_facts.hpp"
#include "station/dcf77_layout.hpp"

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

// The minute shown last as numbers, for the clock that is set from it.
struct DecodedTime {
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t day = 0;
    int16_t month = 0;
    int16_t year = 0;  // within the century
};
