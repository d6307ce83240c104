// /FILTER's receiver fed any line: it must not crash, read outside what it keeps, or show
// anything but a sound frame, and its counts stay within a minute.
//
// Input: two bytes per change of level, little end first: the milliseconds since the change
// before (0 to 32767; the top bit of the second byte is unused). The line starts low, and each
// change turns it over.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "timesignal/frame_guard.hpp"
#include "timesignal/reception/reception.hpp"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto r = std::make_unique<Reception>();
    reception_reset(*r);
    double at_ms = 1000;
    bool high = false;
    reception_feed(*r, at_ms, high);
    for (size_t i = 0; i + 1 < size; i += 2) {
        at_ms += static_cast<double>(data[i] | (data[i + 1] & 0x7F) << 8);
        high = !high;
        const ReceptionAnswer a = reception_feed(*r, at_ms, high);
        if (a.show_count) check(a.count <= 59);
        if (a.sample) check(a.sample_second <= 59);
        if (a.show) check(a.minute_begins && frame_is_sound(a.frame_shown));
        check(std::isfinite(a.ms_since_minute));
    }
    return 0;
}
