#pragma once
// Where pulses begin within the PC's second, by majority: a decaying histogram of the phases of
// all rises, spikes included. It takes the lock, and moves it where the pulses have moved to.
#include <array>

#include "timesignal/reception/period_fit.hpp"

struct PhaseHistogram {
    std::array<float, 100> bins{};  // 10 ms each
    std::array<double, 8> recent_rises{};
    int recent_count = 0;
    double last_rise_ms = 0;
};

// Every rise of the line. Gives true when it took the lock (or took it anew) with this rise:
// fit then starts over, with second 0 where the recent rises that agree with this one begin.
bool phase_histogram_rise(PhaseHistogram& h, PeriodFit& fit, double at_ms);
// fmod(t, 1000) to the bit, without the library's loop over the bits of the quotient: where in
// its second of 1000 ms the time t lies, with the sign of t.
double second_remainder_ms(double t);
