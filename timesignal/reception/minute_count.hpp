#pragma once
// The minute mark, found and kept from the evidence of many minutes: each second's "no pulse"
// evidence is added up per second of the minute (60 sums that forget a little each minute), and
// the mark is the second that leads. A lost pulse, or a pulse in the mark, moves nothing.
#include <array>
#include <cstdint>

struct MinuteCount {
    std::array<float, 60> sums{};
    int64_t origin = 0;  // the second counted in sums[0]; moves on by one at a leap second
    enum State { none, tentative, confirmed } state = none;
    int mark = 0;              // which of the sums is second 59, the gap
    bool leap_minute = false;  // the minute running ends with a leap second: 61 s
};

enum class MarkChange { none, taken, moved };

int minute_count_slot(const MinuteCount& c, int64_t serial);
// The reading of second `serial` with its no-pulse evidence (-1 to 1). leap: this second is
// second 59 of a minute that ends with a leap second, so the gap comes one second later.
MarkChange minute_count_read(MinuteCount& c, int64_t serial, float no_pulse, bool leap);
// Whether second k begins a minute: the second before it was the mark.
bool minute_count_begins(const MinuteCount& c, int64_t k);
// The pulse 0 of the minute that second k lies in (the mark held).
int64_t minute_count_start(const MinuteCount& c, int64_t k);
// How far the mark leads the next second of the minute.
float minute_count_lead(const MinuteCount& c);
