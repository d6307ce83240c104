#pragma once
// A digital line that changes level at known instants: the output of the receiver module, driven
// by the simulated transmitter or by a recorded reception.
#include "signal/virtual_time.hpp"

class SignalLine {
  public:
    virtual ~SignalLine() = default;
    virtual bool level_at(VirtualTime t) = 0;  // true: high (a pulse)
    // The first instant after t at which the level may differ from level_at(t); never if none.
    // Callers ask with times that never go backwards by much, so a line may keep a cursor.
    virtual VirtualTime next_change_after(VirtualTime t) = 0;
};
