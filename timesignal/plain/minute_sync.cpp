// The search for the minute mark: second 59 carries no pulse, so the rising edges of pulse 58 and
// pulse 0 lie about 2000 ms apart, all others about 1000 ms.
#include "platform/platform.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

// Between the 1000 ms of a second and the 2000 ms of the gap, with room for a late edge.
constexpr int32_t gap_threshold_ms = 1300;
// Pulse 0 read in step rises 2000 ms after pulse 58, within the sample delay of 150 ms either
// way: a spike in second 59 taken for pulse 0 is sampled, and its minute shown, no earlier than
// the minute's true start. The PC's clock, read in hundredths (on DOS in ticks of 55 ms), keeps
// a true gap well inside.
constexpr int32_t gap_shortest_ms = 1850;
constexpr int32_t gap_longest_ms = 2150;

const BoundedText searching("Warte auf Synchronisation... ");

}  // namespace

RiseAfter rise_after(int32_t interval_ms) {
    if (interval_ms == 0) return RiseAfter::unknown;
    if (interval_ms > 0 && interval_ms <= gap_threshold_ms) return RiseAfter::a_second;
    if (interval_ms >= gap_shortest_ms && interval_ms <= gap_longest_ms) return RiseAfter::the_gap;
    return RiseAfter::longer;
}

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
    console_write(searching);
    minute_mark_wait(MarkWait::waiting);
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
    minute_mark_wait(MarkWait::found);
    z.decoder.second_counter = 0;
}

void find_minute_mark_again(Zeitfang& z) {
    const DecoderState& decoder = z.decoder;
    const uint8_t row = decoder.display_row;
    // The minute on the screen is no longer the time, and the count is not its second.
    console_goto(1, static_cast<uint8_t>(row + 1));
    console_clear_eol();
    console_goto(1, row);
    console_clear_eol();
    console_write(searching);
    minute_mark_wait(MarkWait::waiting);
    second_feed_lost(z.plain.second_lock);
    // Every interval is measured here, so that the next gap is the one found; the pulse that put
    // the count in doubt is still high, and the gap is counted from its rise. As at the start,
    // any rise more than 1300 ms after the one before is taken for pulse 0: the minute it begins
    // is not shown, and the mark after it is held to the gap's place.
    RiseAfter after = RiseAfter::unknown;
    do {
        wait_for_low(decoder);
        after =
            wait_for_rise(z) ? rise_after(z.plain.second_lock.gap_before_ms) : RiseAfter::unknown;
    } while (after == RiseAfter::unknown || after == RiseAfter::a_second);
    console_goto(1, row);
    console_clear_eol();
    minute_mark_wait(MarkWait::found);
    z.plain.out_of_step = false;
    z.decoder.first_minute = true;
    z.decoder.second_counter = 0;
}
