#pragma once
// The one clock of a simulated run: microseconds since its start. The signal side and the
// simulated PC both count in it.
#include <cstdint>
#include <limits>

using VirtualTime = int64_t;  // microseconds since the start of the run
constexpr VirtualTime never = std::numeric_limits<VirtualTime>::max();
constexpr VirtualTime us_per_second = 1'000'000;
