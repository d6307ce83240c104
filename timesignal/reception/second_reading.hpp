#pragma once
// One second read from the line: how strongly its windows say pulse, and 0 or 1.
#include "timesignal/reception/line_history.hpp"

struct SecondReading {
    bool seen = false;  // the whole second lies after the first poll
    bool quiet = true;  // the line was low before the second, as it is between pulses
    // Only where quiet: high over most of the first 100 ms; a pulse, high over most of 100-200 ms
    // (a 1); both decisions clear of their thresholds by tune::sure_margin_ms.
    bool pulse = false;
    bool bit = false;
    bool sure = false;
    double rise_ms = -1;  // the rise of its pulse, where one is found near the place
    double high_ms = 0;   // high within both windows: the pulse's length, as far as they see
    // -1 (clearly no pulse) to 1 (clearly a pulse); 0 where not seen or not quiet.
    float pulse_evidence = 0;
    // -1 (clearly a 0) to 1 (clearly a 1), weighed by how clearly there is a pulse at all; 0
    // where there is none.
    float bit_evidence = 0;
};

// Reads the second that the lock places at place_ms. The windows start at the pulse's own rise
// when it lies within tune::rise_window_ms of the place, else at the place.
SecondReading read_second(const LineHistory& h, double place_ms);
