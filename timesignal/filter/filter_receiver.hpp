#pragma once
// What /FILTER's loop keeps between polls: the steady time it gives the reception unit, the
// line's polarity, the quality rows on the screen, and the reception unit itself.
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

struct FilterReceiver {
    SteadyClock steady;
    LinePolarity polarity;
    QualityRowsShown quality;
    Reception reception;
};
