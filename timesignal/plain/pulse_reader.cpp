// The receiver line: the module's output on the ACK input (bit 6 of the status register), polled
// without pause; every poll also takes at most one waiting key.
#include "pc/parallel_port_facts.hpp"
#include "platform/platform.hpp"
#include "station/dcf77.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

// Halfway between the end of a 0-pulse (100 ms) and the end of a 1-pulse (200 ms).
constexpr uint16_t sample_delay_ms = (dcf77::zero_pulse_ms + dcf77::one_pulse_ms) / 2;

// One poll: the port is read first; the level returned is the one read before the key test.
bool poll_line_high(const DecoderState& d) {
    const bool high = (port_in(d.status_port) & lpt_status_ack) != 0;
    if (key_waiting()) handle_pending_key();
    return high;
}

}  // namespace

bool line_is_low(const DecoderState& d) {
    return !poll_line_high(d);
}
bool line_is_high(const DecoderState& d) {
    return poll_line_high(d);
}

void wait_for_low(const DecoderState& d) {
    while (!line_is_low(d)) {
    }
}

void wait_for_high(const DecoderState& d) {
    while (!line_is_high(d)) {
    }
}

void show_seconds_count(const DecoderState& d, uint8_t second) {
    console_goto(7, d.display_row);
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
void show_minute_keeping_the_feed(Zeitfang& z) {
    constexpr int32_t ms_per_day = 86'400'000;
    const int32_t before = ms_since_midnight(clock_get_time());
    show_minute(z);
    int32_t step = ms_since_midnight(clock_get_time()) - before;
    if (step > ms_per_day / 2) step -= ms_per_day;
    if (step < -ms_per_day / 2) step += ms_per_day;
    second_feed_clock_stepped(z.plain.second_lock, step);
}

}  // namespace

bool wait_for_rise(Zeitfang& z) {
    // Only when a poll saw the line low first did this wait see the pulse rise; the time daemon
    // is told at that poll.
    bool rose = false;
    while (!line_is_high(z.decoder)) rose = true;
    second_feed_pulse_found(z.plain.second_lock, rose);
    return rose;
}

namespace {

// The frame just read announces a leap second (A2) and names the first minute of an hour: this
// minute ends with it, a 0-pulse as second 59 and the gap in second 60.
bool leap_second_due(const FrameFields& f) {
    return f.leap_second_bit == 1 && f.minute_raw == 0x00;
}

}  // namespace

bool read_pulse(Zeitfang& z) {
    DecoderState& decoder = z.decoder;
    bool leap_second_read = false;
    bool leap_second = false;
    bool bit = false;
    do {
        const bool rose = wait_for_rise(z);
        // The count is held against the interval from the rise before, where both were seen:
        // pulse 0 comes after the gap, every other pulse a second after the one before.
        const RiseAfter after =
            rose ? rise_after(z.plain.second_lock.gap_before_ms) : RiseAfter::unknown;
        const bool mark_due = decoder.second_counter == 0;
        leap_second = mark_due && after == RiseAfter::a_second && !leap_second_read &&
                      leap_second_due(z.frame);
        const bool in_step = after == RiseAfter::unknown || leap_second ||
                             after == (mark_due ? RiseAfter::the_gap : RiseAfter::a_second);
        if (!in_step) {
            // Left high, unsampled: this pulse belongs to no frame.
            z.plain.out_of_step = true;
            return false;
        }
        delay_ms(sample_delay_ms);
        bit = !line_is_low(decoder);
        wait_for_low(decoder);
        if (leap_second) {
            show_seconds_count(decoder, 59);
            leap_second_read = true;
        }
    } while (leap_second);

    show_seconds_count(decoder, decoder.second_counter);

    decoder.pulse_index = decoder.second_counter;
    if (decoder.second_counter == 0 && !decoder.first_minute) show_minute_keeping_the_feed(z);
    ++decoder.second_counter;
    if (decoder.second_counter > 58) decoder.second_counter = 0;
    return bit;
}
