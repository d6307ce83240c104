#pragma once
// What /FILTER's loop keeps between polls: where it stands, the steady time it gives the
// reception unit, the line's polarity, the quality rows on the screen, and the reception unit.
#include <array>
#include <cstdint>

#include "textkit/bounded_text.hpp"
#include "timesignal/filter/line_polarity.hpp"
#include "timesignal/filter/quality_rows.hpp"
#include "timesignal/reception/reception.hpp"

// The PC's clock as milliseconds that count on through midnight and through the settings this
// program makes, so that the lock sees one steady time.
struct SteadyClock {
    bool started = false;
    int64_t offset_ms = 0;
    int64_t last_ms = 0;
};

// The quality rows under the date line as drawn, each rewritten when its text has changed.
struct QualityRowsShown {
    bool drawn = false;
    ReceptionQuality drawn_from{};
    bool drawn_inverted = false;
    std::array<BoundedText, quality_row_count> shown{};
};

// Where the loop stands between polls.
struct FilterLoop {
    bool message = false;     // "Warte auf Synchronisation..." stands, until the first mark
    bool first = true;        // no poll yet
    bool wire_level = false;  // the level the poll before saw on the wire
    bool show_pending = false;
    bool set_pending = false;
    bool may_set_shown = false;     // the minute to show may set the clock
    bool minute_on_screen = false;  // a time and date stand on the screen
    ReceptionAnswer last;           // when to call again without a change
    bool locked_once = false;       // a lock taken after this is a re-synchronisation
    uint32_t pulse_edge = 0;        // the line's change at which the last pulse rose
};

struct FilterReceiver {
    FilterLoop loop;
    SteadyClock steady;
    LinePolarity polarity;
    QualityRowsShown quality;
    Reception reception;
};
