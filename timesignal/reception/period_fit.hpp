#pragma once
// Where in the PC's time each second begins, and how long the PC's second is: a straight line
// through the rises of the pulses the readings found.
#include <array>
#include <cstdint>

#include "timesignal/reception/reception_tunables.hpp"

struct PeriodFit {
    bool held = false;
    int64_t anchor_serial = 0;  // seconds are numbered from where the lock was first taken
    double anchor_ms = 0;       // where the second anchor_serial begins
    double period_ms = 1000;    // a second as the PC's clock counts it (drift included)
    double spread_ms = 0;       // of the rises about the line
    double place_error_ms = 0;  // how far off the line may lie: the spread over sqrt(rises used)
    struct Rise {
        int64_t serial;
        double at_ms;
    };
    std::array<Rise, tune::fit_seconds> rises{};
    int rise_count = 0;
    int rise_next = 0;
    // Where the rises the line went through last are kept, from the earliest against it to the
    // latest: where sorting them starts the next time.
    std::array<uint8_t, tune::fit_seconds> order{};
    int order_count = 0;
};

// The lock taken (or taken anew) with second 0 at anchor_ms.
void period_fit_take(PeriodFit& fit, double anchor_ms);
// The rise of the pulse of second serial, found by its reading: the line follows these.
void period_fit_pulse(PeriodFit& fit, int64_t serial, double at_ms);
double period_fit_place(const PeriodFit& fit, int64_t serial);
// The second whose place is the last at or before at_ms.
int64_t period_fit_second_at(const PeriodFit& fit, double at_ms);
// The second of the last pulse fitted (the anchor when none).
int64_t period_fit_last_pulse(const PeriodFit& fit);
