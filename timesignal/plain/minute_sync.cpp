// The search for the minute mark: second 59 carries no pulse, so the rising edges of pulse 58 and
// pulse 0 lie about 2000 ms apart, all others about 1000 ms.
#include "platform/platform.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

// Between the 1000 ms of a second and the 2000 ms of the gap, with room for a late edge.
constexpr int32_t gap_threshold_ms = 1300;

}  // namespace

int32_t ms_since_midnight(const TimeOfDay& t) {
    return static_cast<int32_t>(t.hour) * 3'600'000 + static_cast<int32_t>(t.minute) * 60'000 +
           static_cast<int32_t>(t.second) * 1'000 + static_cast<int32_t>(t.hundredths) * 10;
}

int32_t elapsed_ms(const TimeOfDay& since) {
    return ms_since_midnight(clock_get_time()) - ms_since_midnight(since);
}

void wait_for_minute_mark(Zeitfang& z) {
    const DecoderState& decoder = z.decoder;
    TimeOfDay& reference_time = z.plain.reference_time;
    reference_time = TimeOfDay{};
    console_write(BoundedText("Warte auf Synchronisation... "));
    int32_t d = 0;
    // Each measurement lets pulse B end before it looks for the next rise, so only every other
    // interval is measured; 59 pulses a minute move the pairing on by one each minute, and a gap
    // missed in one minute falls inside a measurement in the next.
    do {
        wait_for_low(decoder);
        wait_for_high(decoder);
        reference_time = clock_get_time();
        wait_for_low(decoder);
        wait_for_high(decoder);
        d = elapsed_ms(reference_time);
    } while (d <= gap_threshold_ms);
    console_goto(1, console_row());
    console_clear_eol();
    z.decoder.second_counter = 0;
}
