// The receiver line: the module's output on the ACK input (bit 6 of the status register), polled
// without pause; every poll also takes at most one waiting key.
#include "platform/platform.hpp"
#include "timesignal/zeitfang.hpp"

ReceiverCounts receiver_counts;

namespace {

constexpr uint8_t ack_bit = 0x40;
// Halfway between the end of a 0-pulse (100 ms) and the end of a 1-pulse (200 ms).
constexpr uint16_t sample_delay_ms = 150;
// A spike on a real receiver lasts a few to 30 ms; the shortest pulse 100 ms.
constexpr uint16_t spike_check_ms = 40;
// Between neighbouring pulses 1000 ms, across the minute gap 2000 ms; 3000 ms when pulse 58 or
// pulse 0 was lost, and then the pulse after the gap may be pulse 1.
constexpr int32_t minute_gap_ms = 1500;
constexpr int32_t longest_mark_ms = 2500;
constexpr int32_t ms_per_day = 86'400'000;

// What /FILTER keeps between pulses.
struct ReceptionFilter {
    bool have_previous_rise = false;
    int32_t previous_rise_ms = 0;
    bool minute_from_mark = false;  // the minute being read began at a mark
    uint8_t pulses_since_mark = 0;  // pulses of that minute so far, up to 255
    bool whole = false;             // the pulse just read ended a minute of 59 pulses
};

ReceptionFilter reception;
bool previous_poll_low = false;  // so that a high can tell whether it has just risen

// One poll: the port is read first; the level returned is the one read before the key test.
bool poll_line_high() {
    const bool high = (port_in(decoder.status_port) & ack_bit) != 0;
    previous_poll_low = !high;
    if (key_waiting()) handle_pending_key();
    return high;
}

// Waits for a high. With /FILTER, a high that rose while we watched and has ended 40 ms after the
// poll that saw it rise is a spike, and the wait goes on; a pulse already in progress was judged
// by whoever saw it rise. Gives the milliseconds spent after the poll that found the pulse.
uint16_t wait_for_pulse() {
    for (;;) {
        const bool low_before = previous_poll_low;
        bool rose = false;
        while (!line_is_high()) rose = true;
        if (!decoder.filter || !(rose || low_before)) return 0;
        delay_ms(spike_check_ms);
        if (line_is_high()) return spike_check_ms;
        ++receiver_counts.spikes_filtered;
    }
}

// The pulse that has just risen starts a minute when the gap before it is the minute mark.
void note_rise() {
    const int32_t now_ms = ms_since_midnight(clock_get_time());
    int32_t since = now_ms - reception.previous_rise_ms;
    if (since < 0) since += ms_per_day;  // across midnight
    const bool gap = reception.have_previous_rise && since > minute_gap_ms;
    reception.have_previous_rise = true;
    reception.previous_rise_ms = now_ms;
    reception.whole = false;
    if (gap) {
        // Any gap puts the count back to 0; only a gap of the mark's own length also ends a
        // minute that can be shown, or a lost pulse 0 would set the clock a second late.
        const bool mark = since < longest_mark_ms;
        reception.whole = mark && reception.minute_from_mark && reception.pulses_since_mark == 59;
        if (decoder.second_counter != 0) {
            decoder.second_counter = 0;
            ++receiver_counts.resynchronisations;
        }
        reception.minute_from_mark = mark;
        reception.pulses_since_mark = 0;
    }
    if (reception.pulses_since_mark < 255) ++reception.pulses_since_mark;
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
    wait_for_pulse();
}

void reset_reception_filter() {
    reception = ReceptionFilter{};
    previous_poll_low = false;
}

void reception_filter_minute_found() {
    reception.minute_from_mark = true;
    reception.pulses_since_mark = 0;
    reception.have_previous_rise = false;
}

bool frame_read_whole() {
    return reception.whole;
}

namespace {

// show_minute may set the clock, which moves the time that the next interval is measured
// against: the previous rise moves with the clock, or the step would look like a minute gap.
void show_minute_keeping_the_interval() {
    const int32_t before = ms_since_midnight(clock_get_time());
    show_minute();
    int32_t step = ms_since_midnight(clock_get_time()) - before;
    if (step > ms_per_day / 2) step -= ms_per_day;
    if (step < -ms_per_day / 2) step += ms_per_day;
    reception.previous_rise_ms = (reception.previous_rise_ms + step + ms_per_day) % ms_per_day;
}

}  // namespace

bool read_pulse() {
    const uint16_t spent = wait_for_pulse();
    if (decoder.filter) note_rise();
    delay_ms(static_cast<uint16_t>(sample_delay_ms - spent));  // the sample stays 150 ms after
    const bool bit = !line_is_low();
    wait_for_low();

    console_goto(7, decoder.display_row);
    if (decoder.second_counter < 10) {
        console_write('0');
        console_write_int(decoder.second_counter, 1);
    } else {
        console_write_int(decoder.second_counter, 2);
    }
    console_write(BoundedText(" Uhr"));

    decoder.pulse_index = decoder.second_counter;
    if (decoder.second_counter == 0 && !decoder.first_minute) {
        if (!decoder.filter) {
            show_minute();
        } else if (frame_read_whole()) {
            show_minute_keeping_the_interval();
        } else {
            ++receiver_counts.minutes_not_whole;
        }
    }
    ++decoder.second_counter;
    if (decoder.second_counter > 58) decoder.second_counter = 0;
    return bit;
}
