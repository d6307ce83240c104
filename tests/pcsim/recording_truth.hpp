#pragma once
// The true time of a recorded reception, found apart from the receiver: a strict decoder that
// passes over short spikes, trusts only minutes of exactly 59 clean pulses a second apart between
// two minute marks with every parity right, and from one such minute dates every other minute
// mark of the recording.
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/common/civil_date.hpp"
#include "platform/sim/edge_file.hpp"

struct RecordingTruth {
    std::vector<VirtualTime> marks;  // rising edges of pulse 0 that look like minute marks
    int decoded_minutes = 0;         // minutes the strict decoder read whole
    // A decoded minute: the mark at which it begins (virtual time) and its UTC minute.
    VirtualTime reference_mark = 0;
    std::optional<int64_t> reference_utc_minute;
    double minute_length = 60e6;  // µs between marks in the recording's own timebase

    // The mark nearest to t, and the UTC minute that begins there.
    std::optional<int64_t> utc_minute_near(VirtualTime t, VirtualTime* mark = nullptr) const {
        if (!reference_utc_minute) return std::nullopt;
        const auto k = static_cast<int64_t>(
            std::llround(static_cast<double>(t - reference_mark) / minute_length));
        if (mark) *mark = reference_mark + static_cast<VirtualTime>(std::llround(k * minute_length));
        return *reference_utc_minute + k;
    }
};

inline RecordingTruth find_truth(const EdgeList& list) {
    struct Pulse {
        VirtualTime rise, length;
    };
    // Highs a few ms apart are one pulse with a drop-out; highs shorter than 40 ms are spikes:
    // an ordinary decoder passes over both.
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
    std::vector<Pulse> pulses;
    for (const Pulse& p : highs) {
        if (p.length >= 40'000) pulses.push_back(p);
    }
    RecordingTruth truth;
    // Clean pulses only: 40-140 ms or 160-260 ms, a second apart; a gap of two seconds is a mark.
    auto clean = [](const Pulse& p) {
        return (p.length >= 40'000 && p.length < 140'000) ||
               (p.length > 160'000 && p.length < 260'000);
    };
    for (size_t i = 1; i < pulses.size(); ++i) {
        const VirtualTime gap = pulses[i].rise - pulses[i - 1].rise;
        if (clean(pulses[i]) && gap > 1'900'000 && gap < 2'100'000) truth.marks.push_back(pulses[i].rise);
    }
    auto bcd = [](const std::vector<int>& b, int from, int n) {
        int v = 0;
        const int w[] = {1, 2, 4, 8, 10, 20, 40, 80};
        for (int k = 0; k < n; ++k) v += b[static_cast<size_t>(from + k)] * w[k];
        return v;
    };
    auto even = [](const std::vector<int>& b, int from, int to) {
        int n = 0;
        for (int k = from; k <= to; ++k) n += b[static_cast<size_t>(k)];
        return n % 2 == 0;
    };
    for (size_t m = 0; m + 1 < truth.marks.size(); ++m) {
        std::vector<int> bits;
        bool ok = true;
        VirtualTime expected = truth.marks[m];
        for (const Pulse& p : pulses) {
            if (p.rise < truth.marks[m] || p.rise >= truth.marks[m + 1]) continue;
            ok = ok && clean(p) && std::llabs(p.rise - expected) < 50'000;
            bits.push_back(p.length > 150'000);
            expected = p.rise + 1'000'000;
        }
        if (!ok || bits.size() != 59 || bits[0] != 0 || bits[20] != 1 || bits[17] == bits[18] ||
            !even(bits, 21, 28) || !even(bits, 29, 35) || !even(bits, 36, 58)) {
            continue;
        }
        const int minute = bcd(bits, 21, 7), hour = bcd(bits, 29, 6), day = bcd(bits, 36, 6);
        const int month = bcd(bits, 45, 5), year = 2000 + bcd(bits, 50, 8);
        const int64_t utc = days_from_civil(year, month, day) * 1440 + hour * 60 + minute -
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
    return truth;
}
