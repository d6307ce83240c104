#include "timesignal/reception/time_evidence.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdlib>

#include "station/dcf77.hpp"
#include "station/dcf77_layout.hpp"
#include "timesignal/reception/date_search.hpp"

namespace {

namespace p = frame_place;

constexpr int minutes_a_day = 1440;
constexpr int winter_offset = dcf77::winter_offset_minutes;  // local time minus UTC
constexpr int summer_offset = dcf77::summer_offset_minutes;

float sign(bool one) {
    return one ? 1.0F : -1.0F;
}

bool odd(unsigned bits) {
    return std::popcount(bits) % 2 == 1;
}

// What a BCD group of `width` pulses from `first`, with its parity or none, says for `value`.
float group_score(const std::array<float, 59>& bits, size_t first, size_t width, int value) {
    const uint8_t bcd = to_bcd(value);
    float s = 0;
    for (size_t k = 0; k < width; ++k) s += bits[first + k] * sign((bcd >> k) & 1);
    return s;
}

// The frame's say on each local minute of day, without the zone.
struct DayScores {
    std::array<float, 60> minute{};
    std::array<float, 24> hour{};
    float summer = 0;  // Z1 against Z2: for summer time positive
};

DayScores day_scores(const FrameEvidence& f) {
    DayScores d;
    for (int m = 0; m < 60; ++m) {
        d.minute[static_cast<size_t>(m)] = group_score(f.bits, p::minute, p::minute_bits, m) +
                                           f.bits[p::p1] * sign(odd(to_bcd(m)));
    }
    for (int h = 0; h < 24; ++h) {
        d.hour[static_cast<size_t>(h)] =
            group_score(f.bits, p::hour, p::hour_bits, h) + f.bits[p::p2] * sign(odd(to_bcd(h)));
    }
    d.summer = f.bits[p::z1] - f.bits[p::z2];
    return d;
}

float local_score(const DayScores& d, int local_minute) {
    const int l = (local_minute % minutes_a_day + minutes_a_day) % minutes_a_day;
    return d.minute[static_cast<size_t>(l % 60)] + d.hour[static_cast<size_t>(l / 60)];
}

// The date's bits added up over frames of one day, then what they say for each value of each
// field.
DateScores date_scores_of(const std::array<float, 59>& bits) {
    DateScores d;
    for (int v = 1; v <= 31; ++v)
        d.day[static_cast<size_t>(v)] = group_score(bits, p::day, p::day_bits, v);
    for (int v = 1; v <= 7; ++v)
        d.weekday[static_cast<size_t>(v)] = group_score(bits, p::weekday, p::weekday_bits, v);
    for (int v = 1; v <= 12; ++v)
        d.month[static_cast<size_t>(v)] = group_score(bits, p::month, p::month_bits, v);
    for (int v = 0; v < 100; ++v)
        d.year[static_cast<size_t>(v)] = group_score(bits, p::year, p::year_bits, v);
    d.parity = bits[p::p3];
    return d;
}

float weight_of(const TimeEvidence& e, int64_t minute) {
    return std::pow(tune::evidence_decay, static_cast<float>(e.latest - minute));
}

const FrameEvidence* kept_frame(const TimeEvidence& e, int64_t minute) {
    for (int k = 0; k < e.kept_count; ++k) {
        if (e.kept[static_cast<size_t>(k)].minute == minute)
            return &e.kept[static_cast<size_t>(k)].frame;
    }
    return nullptr;
}

const FrameEvidence& latest_frame(const TimeEvidence& e) {
    const int at = (e.kept_next + tune::frames_kept - 1) % tune::frames_kept;
    return e.kept[static_cast<size_t>(at)].frame;
}

// The bits that follow from utc_minute which the frame saw: how many were read less clearly
// than tune::clean_reading, and how many of those were lost pulses; doubts -1 when one was read
// against it, or its line was not quiet.
struct Doubts {
    int doubts = 0;
    int lost = 0;
    int silent = 0;
};

Doubts doubts_in(const FrameEvidence& f, int64_t utc_minute) {
    const std::array<int8_t, 59> expected = expected_frame_bits(utc_minute);
    Doubts d;
    for (size_t k = 0; k < 59; ++k) {
        if (expected[k] < 0 || !f.seen[k]) continue;
        const float said = f.bits[k] * sign(expected[k] == 1);
        if (said < -tune::against_reading) return {-1, 0};
        if (said < tune::clean_reading) {
            ++d.doubts;
            if (f.lost[k]) ++d.lost;
            if (f.silent[k]) ++d.silent;
        }
    }
    if (f.spikes > tune::quiet_spikes) return {-1, 0};
    return d;
}

}  // namespace

void time_evidence_reset(TimeEvidence& e) {
    e = TimeEvidence{};
}

void time_evidence_add(TimeEvidence& e, const FrameEvidence& frame, int64_t minute_number) {
    const int64_t elapsed = e.any ? minute_number - e.latest : 0;
    if (elapsed > 0) {
        // Each candidate a minute on, forgetting a little.
        const float keep = std::pow(tune::evidence_decay, static_cast<float>(elapsed));
        std::array<float, 1440> turned{};
        const auto shift = static_cast<size_t>(elapsed % minutes_a_day);
        const size_t wrap = minutes_a_day - shift;  // the first candidate that passes midnight
        for (size_t u = 0; u < wrap; ++u) turned[u + shift] = e.of_day[u] * keep;
        for (size_t u = wrap; u < minutes_a_day; ++u) turned[u - wrap] = e.of_day[u] * keep;
        e.of_day = turned;
        e.leap *= keep;
        e.leap_most *= keep;
    }
    e.any = true;
    e.latest = minute_number;
    const DayScores d = day_scores(frame);
    // Each candidate's local minute in either zone, walked by hour and minute.
    const auto local_walk = [](int offset) {
        struct Local {
            size_t minute, hour;
            void next() {
                if (++minute == 60) {
                    minute = 0;
                    if (++hour == 24) hour = 0;
                }
            }
        };
        return Local{static_cast<size_t>(offset % 60), static_cast<size_t>(offset / 60 % 24)};
    };
    static_assert(summer_offset >= 0 && winter_offset >= 0);
    auto summer_at = local_walk(summer_offset), winter_at = local_walk(winter_offset);
    for (size_t u = 0; u < minutes_a_day; ++u) {
        const float summer = d.summer + (d.minute[summer_at.minute] + d.hour[summer_at.hour]);
        const float winter = -d.summer + (d.minute[winter_at.minute] + d.hour[winter_at.hour]);
        e.of_day[u] += std::max(summer, winter);
        summer_at.next();
        winter_at.next();
    }
    e.leap += frame.bits[p::a2];
    if (frame.seen[p::a2]) e.leap_most += 1;
    e.kept[static_cast<size_t>(e.kept_next)] = {minute_number, frame};
    e.kept_next = (e.kept_next + 1) % tune::frames_kept;
    e.kept_count = std::min(e.kept_count + 1, tune::frames_kept);
}

namespace {

struct Dated {
    bool legal = false;  // the zone German legal time has then is the one tried
    int64_t utc = 0;
    float margin = 0;
};

// The last date search of one decision: its candidates mostly put the same frames into their
// day and the day before, and then have the same date.
struct DateMemo {
    bool held = false;
    std::array<float, 59> today{}, yesterday{};
    DateDecision date;
};

// The date of candidate u (UTC minute of day of the latest frame) in the zone given.
Dated date_for(const TimeEvidence& e, int u, bool summer, DateMemo& memo) {
    const int offset = summer ? summer_offset : winter_offset;
    const int local_now = u + offset;  // may pass midnight: the date is the next day's
    std::array<float, 59> today{}, yesterday{};
    for (int k = 0; k < e.kept_count; ++k) {
        const TimeEvidence::Kept& kept = e.kept[static_cast<size_t>(k)];
        const int64_t local = local_now % minutes_a_day - (e.latest - kept.minute);
        std::array<float, 59>* into = local >= 0                ? &today
                                      : local >= -minutes_a_day ? &yesterday
                                                                : nullptr;
        if (!into) continue;
        const float w = weight_of(e, kept.minute);
        for (size_t b = p::day; b <= p::p3; ++b) (*into)[b] += w * kept.frame.bits[b];
    }
    if (!memo.held || memo.today != today || memo.yesterday != yesterday) {
        memo = {true, today, yesterday,
                decide_date(date_scores_of(today), date_scores_of(yesterday))};
    }
    const DateDecision& date = memo.date;
    Dated d;
    d.utc = date.days * minutes_a_day + local_now % minutes_a_day - offset;
    d.legal = german_summer_time(d.utc) == summer;
    d.margin = date.margin;
    return d;
}

// The zone the latest frame favours for candidate u.
bool favours_summer(const TimeEvidence& e, int u) {
    const DayScores latest = day_scores(latest_frame(e));
    return latest.summer + local_score(latest, u + summer_offset) >=
           -latest.summer + local_score(latest, u + winter_offset);
}

}  // namespace

namespace {

// What the kept frames say for the full minute utc of the latest one: the minute, hour and zone
// bits of each against its own minute, the zone German legal time has then.
float time_of_day_score(const TimeEvidence& e, int64_t utc) {
    float score = 0;
    for (int k = 0; k < e.kept_count; ++k) {
        const TimeEvidence::Kept& kept = e.kept[static_cast<size_t>(k)];
        const std::array<int8_t, 59> expected = expected_frame_bits(utc - (e.latest - kept.minute));
        float s = 0;
        for (size_t b = p::z1; b <= p::p2; ++b) {
            if (b != p::a2 && b != p::s) s += kept.frame.bits[b] * sign(expected[b] == 1);
        }
        score += weight_of(e, kept.minute) * s;
    }
    return score;
}

struct Candidate {
    bool valid = false;
    int64_t utc = 0;
    float score = -1e30F;
    float date_margin = 0;
};

// Candidate u with its date, in the zone German legal time has then.
Candidate candidate_at(const TimeEvidence& e, int u, DateMemo& memo) {
    Candidate c;
    const bool summer = favours_summer(e, u);
    Dated d = date_for(e, u, summer, memo);
    if (!d.legal) d = date_for(e, u, !summer, memo);
    if (!d.legal) return c;
    c.valid = true;
    c.utc = d.utc;
    c.date_margin = d.margin;
    c.score = time_of_day_score(e, d.utc);
    return c;
}

constexpr int most_candidates = 6;

}  // namespace

TimeDecision time_evidence_decide(const TimeEvidence& e) {
    TimeDecision t;
    if (!e.any) return t;
    // The scores of of_day take for each frame the zone that suits it best: an upper bound of
    // what a candidate scores with the zone legal time gives it. The candidates are scored
    // exactly, with their date, from the highest bound down, until the next bound cannot come
    // within the margin of the best: where the frames miss both zone bits, the best bound is
    // twice there (the hour before in summer time), and the date leaves one of them legal.
    std::array<int, most_candidates + 1> order{};
    std::array<float, most_candidates + 1> bounds{};
    int held = 0;
    for (int u = 0; u < minutes_a_day; ++u) {
        const float bound = e.of_day[static_cast<size_t>(u)];
        if (held == most_candidates + 1 && bound <= bounds[most_candidates]) continue;
        int at = std::min(held, most_candidates);
        while (at > 0 && bounds[static_cast<size_t>(at - 1)] < bound) {
            if (at <= most_candidates) {
                bounds[static_cast<size_t>(at)] = bounds[static_cast<size_t>(at - 1)];
                order[static_cast<size_t>(at)] = order[static_cast<size_t>(at - 1)];
            }
            --at;
        }
        bounds[static_cast<size_t>(at)] = bound;
        order[static_cast<size_t>(at)] = u;
        held = std::min(held + 1, most_candidates + 1);
    }
    DateMemo memo;
    Candidate chosen, second;
    float beyond = -1e30F;  // the best bound among those not scored exactly
    for (int k = 0; k < held; ++k) {
        const float bound = bounds[static_cast<size_t>(k)];
        if (chosen.valid && bound <= chosen.score - tune::decision_margin) {
            beyond = bound;
            break;
        }
        if (k == most_candidates) return t;  // too many alike: in doubt
        const Candidate c = candidate_at(e, order[static_cast<size_t>(k)], memo);
        if (!c.valid) continue;
        if (!chosen.valid || c.score > chosen.score) {
            if (chosen.valid) second = chosen;
            chosen = c;
        } else if (c.score > second.score) {
            second = c;
        }
    }
    if (!chosen.valid) return t;
    t.of_day_margin = chosen.score - std::max(second.score, beyond);
    t.date_margin = chosen.date_margin;
    t.utc_minute = chosen.utc;
    t.decided = t.of_day_margin >= tune::decision_margin && t.date_margin >= tune::decision_margin;
    return t;
}

float frame_agreement(const FrameEvidence& f, int64_t utc_minute) {
    const std::array<int8_t, 59> expected = expected_frame_bits(utc_minute);
    float s = 0;
    for (size_t k = 0; k < 59; ++k) {
        if (expected[k] >= 0) s += f.bits[k] * sign(expected[k] == 1);
    }
    return s;
}

float frame_contradiction(const FrameEvidence& f, int64_t utc_minute) {
    const std::array<int8_t, 59> expected = expected_frame_bits(utc_minute);
    float s = 0;
    for (size_t k = 0; k < 59; ++k) {
        if (expected[k] >= 0) s += std::max(0.0F, -f.bits[k] * sign(expected[k] == 1));
    }
    return s;
}

bool time_evidence_leap_announced(const TimeEvidence& e) {
    return e.leap > 0 && e.leap >= tune::leap_announced * e.leap_most;
}

namespace {

// What all the frames kept say for utc_minute as the latest one's, each counted in full: a time
// once shown gives way only to one that this evidence prefers, not to the last few minutes.
float whole_agreement(const TimeEvidence& e, int64_t utc_minute) {
    float s = 0;
    for (int k = 0; k < e.kept_count; ++k) {
        const TimeEvidence::Kept& kept = e.kept[static_cast<size_t>(k)];
        s += frame_agreement(kept.frame, utc_minute - (e.latest - kept.minute));
    }
    return s;
}

}  // namespace

TimeVerdict time_evidence_verdict(TimeEvidence& e, std::optional<int64_t> pc_minute_ms) {
    TimeVerdict v;
    const TimeDecision d = time_evidence_decide(e);
    v.margin = std::min(d.of_day_margin, d.date_margin);
    int64_t t = d.utc_minute;
    bool decided = d.decided;
    // A time shown before, carried on to this minute, holds against a changed one unless all
    // the evidence kept prefers the change: a run of frames that keep every parity but tell
    // another time does not overturn an hour of reception. Where it still leads, a lead cut
    // short by them does not put it in doubt.
    if (e.shown) {
        const int64_t held = e.shown_utc + (e.latest - e.shown_at);
        if (held == t ||
            whole_agreement(e, t) + tune::decision_margin <= whole_agreement(e, held)) {
            t = held;
            decided = true;
        }
    }
    if (!decided) return v;
    const bool continues = e.shown && e.shown_at == e.latest - 1 && e.shown_utc == t - 1;
    // The time shown a few minutes ago carried on: a minute or two whose frames agreed too
    // little (or a short fade) put nothing new in doubt.
    const bool resumes = e.shown && e.latest - e.shown_at <= tune::resume_within &&
                         e.shown_utc + (e.latest - e.shown_at) == t;
    const FrameEvidence& latest = latest_frame(e);
    const float needed = continues || resumes ? tune::carried_agreement : tune::live_agreement;
    if (frame_agreement(latest, t) < needed) return v;
    // The zone the frame reads must not be clearly against the one of the time decided.
    const float zone = latest.bits[p::z1] - latest.bits[p::z2];
    if (zone * sign(german_summer_time(t)) < -1.0F) return v;
    const FrameEvidence* before = kept_frame(e, e.latest - 1);
    if (!continues && !resumes) {
        const Doubts doubts = doubts_in(latest, t);
        // The frame before agrees where it saw the time of day whole: the end of a minute
        // alone (its year bits) says nothing of the hour.
        bool agreed = before && frame_agreement(*before, t - 1) >= tune::live_agreement;
        for (size_t k = p::minute; agreed && k <= p::p2; ++k) agreed = before->seen[k];
        // A lost pulse is no reading against the time: with the frame before agreeing, only the
        // bits read unclearly count.
        const int read_doubts = doubts.doubts - doubts.lost;
        // One clean frame alone is a guess that the PC's clock must bear out; a frame that keeps
        // every parity can still describe another time. Its seconds lost or silent (a fade that
        // ends within the minute) say nothing either way; those read must all be clear.
        const bool clean = doubts.doubts >= 0 && read_doubts - doubts.silent == 0 && pc_minute_ms &&
                           std::llabs(*pc_minute_ms - t * 60'000) <= tune::pc_clock_agrees_ms;
        const bool nearly_clean =
            doubts.doubts >= 0 && read_doubts <= tune::nearly_clean_doubts && agreed;
        if (!clean && !nearly_clean && !(agreed && v.margin >= tune::first_margin)) return v;
    }
    v.show = true;
    v.confirmed = continues;
    v.utc_minute = t;
    v.may_set = continues && before &&
                frame_contradiction(latest, t) <= tune::settable_contradiction &&
                frame_contradiction(*before, t - 1) <= tune::settable_contradiction;
    e.shown = true;
    e.shown_at = e.latest;
    e.shown_utc = t;
    return v;
}
