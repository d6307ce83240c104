#include "pcsim/recording_truth.hpp"

#include <cmath>
#include <cstdlib>

#include "calendar/civil_date.hpp"

std::optional<int64_t> RecordingTruth::utc_minute_near(VirtualTime t, VirtualTime* mark) const {
    if (!reference_utc_minute) return std::nullopt;
    const auto k =
        static_cast<int64_t>(std::llround(static_cast<double>(t - reference_mark) / minute_length));
    if (mark) *mark = reference_mark + static_cast<VirtualTime>(std::llround(k * minute_length));
    return *reference_utc_minute + k;
}

namespace {

struct Pulse {
    VirtualTime rise, length;
};

// A module's rises wander some ms about the second (this one's by 7 to 15 ms), a mark's rise as
// much as any other. The seconds are placed by a straight line through the rises of every pulse
// near its place on the grid that the marks give, and the marks are put on that line.
void place_seconds(const std::vector<Pulse>& pulses, RecordingTruth& truth) {
    double at = static_cast<double>(truth.reference_mark);
    double second = truth.minute_length / 60.0;
    for (int pass = 0; pass < 2; ++pass) {
        double sn = 0, sy = 0, snn = 0, sny = 0;
        int count = 0;
        for (const Pulse& p : pulses) {
            const double from_reference = static_cast<double>(p.rise) - at;
            const double n = std::round(from_reference / second);
            const double off = from_reference - n * second;
            if (std::fabs(off) > 60'000) continue;
            sn += n;
            sy += off;
            snn += n * n;
            sny += n * off;
            ++count;
        }
        if (count < 120) return;  // two minutes of pulses, or the marks alone
        const double mn = sn / count, my = sy / count, var = snn / count - mn * mn;
        if (var <= 0) return;
        const double slope = (sny / count - mn * my) / var;
        at += my - slope * mn;
        second += slope;
        if (second < 995'000 || second > 1'005'000) return;  // as the marks allow
    }
    truth.reference_mark = static_cast<VirtualTime>(std::llround(at));
    truth.minute_length = 60.0 * second;
}

}  // namespace

RecordingTruth find_truth(const EdgeList& list) {
    // Highs a few ms apart are one pulse with a drop-out.
    std::vector<Pulse> highs;
    for (size_t i = 0; i + 1 < list.edges.size(); ++i) {
        if (!list.edges[i].level || list.edges[i + 1].level) continue;
        const Pulse p{list.edges[i].at, list.edges[i + 1].at - list.edges[i].at};
        if (!highs.empty() && p.rise - (highs.back().rise + highs.back().length) < 10'000) {
            highs.back().length = p.rise + p.length - highs.back().rise;
        } else {
            highs.push_back(p);
        }
    }
    // A pulse lasts 70 to 260 ms; anything shorter is a spike, and spikes are passed over.
    auto pulse_like = [](const Pulse& p) { return p.length >= 70'000 && p.length < 260'000; };
    std::vector<Pulse> pulses;
    for (const Pulse& p : highs) {
        if (pulse_like(p)) pulses.push_back(p);
    }
    RecordingTruth truth;
    if (!list.edges.empty()) truth.end = list.edges.back().at;
    // A mark: a pulse whose pulse before it rose two seconds earlier, none in between.
    for (size_t i = 1; i < pulses.size(); ++i) {
        const VirtualTime gap = pulses[i].rise - pulses[i - 1].rise;
        if (gap > 1'900'000 && gap < 2'100'000) truth.marks.push_back(pulses[i].rise);
    }
    auto bcd = [](const std::vector<int>& b, int from, int n) {
        int v = 0;
        const int w[] = {1, 2, 4, 8, 10, 20, 40, 80};
        for (int k = 0; k < n; ++k)
            v += b[static_cast<size_t>(from) + static_cast<size_t>(k)] * w[k];
        return v;
    };
    auto even = [](const std::vector<int>& b, int from, int to) {
        int n = 0;
        for (int k = from; k <= to; ++k) n += b[static_cast<size_t>(k)];
        return n % 2 == 0;
    };
    for (size_t m = 0; m + 1 < truth.marks.size(); ++m) {
        const double second = static_cast<double>(truth.marks[m + 1] - truth.marks[m]) / 60.0;
        if (second < 995'000 || second > 1'005'000) continue;  // not one minute apart
        // Each second's pulse is the pulse-like high that rises within 60 ms of its place.
        std::vector<int> bits;
        for (int k = 0; k < 59; ++k) {
            const auto place = truth.marks[m] + static_cast<VirtualTime>(k * second);
            int bit = -1;
            for (const Pulse& p : pulses) {
                if (std::llabs(p.rise - place) > 60'000) continue;
                bit = p.length > 150'000 ? 1 : 0;  // the 100 ms and 200 ms classes
            }
            if (bit < 0) break;
            bits.push_back(bit);
        }
        if (bits.size() != 59 || bits[0] != 0 || bits[20] != 1 || bits[17] == bits[18] ||
            !even(bits, 21, 28) || !even(bits, 29, 35) || !even(bits, 36, 58)) {
            continue;
        }
        const int minute = bcd(bits, 21, 7), hour = bcd(bits, 29, 6), day = bcd(bits, 36, 6);
        const int month = bcd(bits, 45, 5), year = 2000 + bcd(bits, 50, 8);
        if (minute > 59 || hour > 23 || day < 1 || day > 31 || month < 1 || month > 12) continue;
        const int64_t utc = days_from_civil(year, month, day) * 1440 + int64_t{hour} * 60 + minute -
                            (bits[17] ? 120 : 60);
        ++truth.decoded_minutes;
        // The frame read between marks m and m+1 tells the minute that begins at mark m+1.
        if (!truth.reference_utc_minute) {
            truth.reference_utc_minute = utc;
            truth.reference_mark = truth.marks[m + 1];
        } else {
            const int64_t minutes = utc - *truth.reference_utc_minute;
            if (minutes > 0) {
                truth.minute_length =
                    static_cast<double>(truth.marks[m + 1] - truth.reference_mark) / minutes;
            }
        }
    }
    if (truth.reference_utc_minute) place_seconds(pulses, truth);
    return truth;
}
