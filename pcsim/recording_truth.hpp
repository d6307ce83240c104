#pragma once
// The true time of a recorded reception, found apart from the receiver: a strict decoder that
// passes over spikes, trusts only minutes with a clear pulse at each of the 59 places between two
// marks a minute apart and every parity right, and from one such minute dates every other minute
// mark of the recording. The marks are placed by a line through the rises of all its pulses, not
// by their own rises, which wander as much as any.
#include <cstdint>
#include <optional>
#include <vector>

#include "signal/edge_file.hpp"

struct RecordingTruth {
    std::vector<VirtualTime> marks;  // rising edges of pulse 0 that look like minute marks
    int decoded_minutes = 0;         // minutes the strict decoder read whole
    // A decoded minute: where its pulse 0 lies on the line through the rises (virtual time), and
    // its UTC minute.
    VirtualTime reference_mark = 0;
    std::optional<int64_t> reference_utc_minute;
    double minute_length = 60e6;  // µs a minute lasts in the recording's own timebase
    VirtualTime end = 0;          // the recording's last edge: the truth ends there

    // The mark nearest to t, and the UTC minute that begins there.
    std::optional<int64_t> utc_minute_near(VirtualTime t, VirtualTime* mark = nullptr) const;
};

// Reads the recording's minutes apart from the receiver.
RecordingTruth find_truth(const EdgeList& list);
