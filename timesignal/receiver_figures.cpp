// The receiver's figures as the platform hears them: its counts, and what /FILTER's reception
// knows of the line (the same figures its quality rows draw).
#include "platform/platform.hpp"
#include "timesignal/filter/quality_rows.hpp"
#include "timesignal/reception/reception.hpp"
#include "timesignal/zeitfang.hpp"

void report_receiver_figures(const Zeitfang& z) {
    ReceiverFigures f;
    f.minutes_shown = z.counts.minutes_shown;
    f.minutes_not_shown = z.counts.minutes_not_whole;
    f.spikes_filtered = z.counts.spikes_filtered;
    f.resynchronisations = z.counts.resynchronisations;
    f.pulses_read = z.counts.pulses_read;
    f.samples = z.counts.samples;
    if (z.decoder.filter) {
        const ReceptionQuality& q = reception_quality(z.filter.reception);
        f.reception = true;
        f.line_inverted = z.filter.polarity.inverted;
        f.lock = static_cast<LockFigure>(q.lock);
        f.seconds_sure_last_minute = static_cast<uint32_t>(quality_sure_seconds(q));
        f.phase_spread_ms = q.phase_spread_ms;
        f.mean_zero_ms = q.mean_zero_ms;
        f.mean_one_ms = q.mean_one_ms;
        f.spikes_a_minute = q.spikes_a_minute;
        f.margin = q.margin;
    }
    receiver_figures(f);
}
