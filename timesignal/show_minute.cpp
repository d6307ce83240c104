// The minute display: time of day, zone and the German date line, then the clock.
#include <array>

#include "calendar/civil_date.hpp"
#include "platform/platform.hpp"
#include "textkit/text_helpers.hpp"
#include "timesignal/frame_guard.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

// Code page 437: the umlaut of März is the byte 84h.
const std::array<BoundedText, 8> weekday_names = {"",           "Montag",  "Dienstag", "Mittwoch",
                                                  "Donnerstag", "Freitag", "Samstag",  "Sonntag"};
const std::array<BoundedText, 13> month_names = {
    "",     "Januar", "Februar",   "M\x84rz", "April",    "Mai",     "Juni",
    "Juli", "August", "September", "Oktober", "November", "Dezember"};
// Only a damaged frame gives a weekday 0 or a month outside 1 to 12.
const BoundedText unknown_name = "???";

// The field's two hex digits; as a number their decimal value, or 0 when either is A to F.
int16_t decode_field(uint8_t raw, BoundedText& text) {
    hex_byte(raw, text);
    return static_cast<int16_t>(parse_decimal(text).value);
}

bool decimal(uint8_t raw) {
    return (raw & 0x0F) <= 9 && (raw >> 4) <= 9;
}

// The minute the lines name, where they name a real one.
std::optional<int64_t> minute_named(const FrameFields& f, const DecodedTime& d) {
    for (const uint8_t raw : {f.hour_raw, f.minute_raw, f.day_raw, f.month_raw, f.year_raw}) {
        if (!decimal(raw)) return std::nullopt;
    }
    if (d.hour > 23 || d.minute > 59 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > days_in_month(full_year(static_cast<uint16_t>(d.year)), d.month)) {
        return std::nullopt;
    }
    return frame_utc_minute(f);
}

}  // namespace

const BoundedText& weekday_name(uint8_t index) {
    return index >= 1 && index <= 7 ? weekday_names[index] : unknown_name;
}

const BoundedText& month_name(int16_t index) {
    return index >= 1 && index <= 12 ? month_names[static_cast<size_t>(index)] : unknown_name;
}

MinuteShown show_minute_text(Zeitfang& z) {
    const FrameFields& frame = z.frame;
    DecodedTime& decoded = z.decoded;
    ++z.counts.minutes_shown;
    MinuteShown shown;
    BoundedText text;
    decoded.month = decode_field(frame.month_raw, text);
    const uint8_t row = z.decoder.display_row;
    console_goto(1, row);
    // Each piece goes to the screen and to the minute's text (the count between stands apart).
    const auto both = [&shown](const BoundedText& piece) {
        console_write(piece);
        append_bounded(shown.text, piece);
    };
    decoded.hour = decode_field(frame.hour_raw, text);
    both(text);
    console_write(':');
    append_bounded(shown.text, BoundedText(":"));
    decoded.minute = decode_field(frame.minute_raw, text);
    both(text);
    console_write(':');
    console_goto(14, row);
    const BoundedText zone(frame.summer_time_bit ? "MESZ" : "MEZ");
    console_write(zone);
    append_bounded(shown.text, BoundedText(" Uhr "));
    append_bounded(shown.text, zone);
    append_bounded(shown.text, BoundedText(", "));
    console_clear_eol();
    console_newline();

    decoded.day = decode_field(frame.day_raw, text);
    both(weekday_name(frame.weekday_raw));
    both(BoundedText(", den "));
    both(text);
    both(BoundedText(". "));
    both(month_name(decoded.month));
    decoded.year = decode_field(frame.year_raw, text);
    // The century comes from the raw byte, not the decoded year: a field of A0h is "19A0" (its
    // decoded value 0 would say 20), while the decimal years keep 80-99 in 19 and 00-79 in 20.
    both(BoundedText(frame.year_raw >= 0x80 ? " 19" : " 20"));
    both(text);  // two hex digits: as wide as the field of 2
    console_clear_eol();
    shown.summer_time = frame.summer_time_bit != 0;
    shown.utc_minute = minute_named(frame, decoded);
    report_receiver_figures(z);
    return shown;
}

void show_no_minute(const DecoderState& d) {
    const uint8_t row = d.display_row;
    console_goto(1, row);
    console_write(BoundedText("      "));
    console_goto(13, row);
    console_clear_eol();
    console_goto(1, static_cast<uint8_t>(row + 1));
    console_clear_eol();
}

int32_t set_clock_to_minute_shown(const DecodedTime& decoded, uint16_t second,
                                  uint16_t hundredths) {
    clock_set_time(static_cast<uint16_t>(decoded.hour), static_cast<uint16_t>(decoded.minute),
                   second, hundredths);
    clock_set_date(full_year(static_cast<uint16_t>(decoded.year)),
                   static_cast<uint16_t>(decoded.month), static_cast<uint16_t>(decoded.day));
    return ms_since_midnight({static_cast<uint16_t>(decoded.hour),
                              static_cast<uint16_t>(decoded.minute), second, hundredths});
}

void show_minute(Zeitfang& z) {
    MinuteShown shown = show_minute_text(z);
    const FrameFields& frame = z.frame;
    // Judged for every frame, so that the next one is compared with this one.
    const bool trusted = frame_may_set_clock(z.guard, frame);
    second_feed_frame_judged(z.plain.second_lock, frame, trusted);
    shown.may_set_clock = trusted;
    minute_shown(shown);
    if (z.decoder.no_adjust || !shown.may_set_clock) return;
    set_clock_to_minute_shown(z.decoded, 0, 0);
}
