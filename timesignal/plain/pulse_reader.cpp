// The receiver line: the module's output on the ACK input (bit 6 of the status register), polled
// without pause; every poll also takes at most one waiting key.
#include "pc/parallel_port_facts.hpp"
#include "platform/platform.hpp"
#include "timesignal/zeitfang.hpp"

ReceiverCounts receiver_counts;

namespace {

// Halfway between the end of a 0-pulse (100 ms) and the end of a 1-pulse (200 ms).
constexpr uint16_t sample_delay_ms = 150;

// One poll: the port is read first; the level returned is the one read before the key test.
bool poll_line_high() {
    const bool high = (port_in(decoder.status_port) & lpt_status_ack) != 0;
    if (key_waiting()) handle_pending_key();
    return high;
}

}  // namespace

bool line_is_low() {
    return !poll_line_high();
}
bool line_is_high() {
    return poll_line_high();
}

void wait_for_low() {
    while (!line_is_low()) {
    }
}

void wait_for_high() {
    while (!line_is_high()) {
    }
}

void show_seconds_count(uint8_t second) {
    console_goto(7, decoder.display_row);
    if (second < 10) {
        console_write('0');
        console_write_int(second, 1);
    } else {
        console_write_int(second, 2);
    }
    console_write(BoundedText(" Uhr"));
}

namespace {

// show_minute may set the clock, which moves the time that the next interval is measured
// against: the time daemon's feed moves its times with the clock.
void show_minute_keeping_the_feed() {
    constexpr int32_t ms_per_day = 86'400'000;
    const int32_t before = ms_since_midnight(clock_get_time());
    show_minute();
    int32_t step = ms_since_midnight(clock_get_time()) - before;
    if (step > ms_per_day / 2) step -= ms_per_day;
    if (step < -ms_per_day / 2) step += ms_per_day;
    second_feed_clock_stepped(step);
}

}  // namespace

bool read_pulse() {
    // wait_for_high, knowing whether a poll saw the line low first: only then did this wait
    // see the pulse rise, and the time daemon is told at that poll.
    bool rose = false;
    while (!line_is_high()) rose = true;
    second_feed_pulse_found(rose);
    delay_ms(sample_delay_ms);
    const bool bit = !line_is_low();
    wait_for_low();

    show_seconds_count(decoder.second_counter);

    decoder.pulse_index = decoder.second_counter;
    if (decoder.second_counter == 0 && !decoder.first_minute) show_minute_keeping_the_feed();
    ++decoder.second_counter;
    if (decoder.second_counter > 58) decoder.second_counter = 0;
    return bit;
}
