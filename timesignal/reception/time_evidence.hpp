#pragma once
// The time's evidence: every minute's frame, read as graded evidence per second, is added to
// candidate scores aligned by how time advances, and each field is decided where its best
// candidate leads the next by tune::decision_margin.
//
// The time of day is scored as the UTC minute of day of the latest frame (1440 candidates); a
// minute later every candidate has moved on by one, so the scores turn by one and forget a
// little (tune::evidence_decay). A frame adds to each candidate what its minute, hour and
// parity bits say for that minute in the zone the frame's Z1 and Z2 favour for it, so a change
// of zone changes nothing of the UTC alignment. The date (day, weekday, month, year and P3) is
// scored once the time of day is decided, from the frames kept: each counts for the day it was
// sent on, the day before the latest when local midnight lies between.
#include <array>
#include <cstdint>
#include <optional>

#include "timesignal/reception/reception_tunables.hpp"

struct FrameEvidence {
    std::array<float, 59> bits{};  // each second's bit evidence, -1 to 1
    std::array<bool, 59> seen{};   // the second lay after the first poll
    // Clearly no pulse on a quiet line: the pulse was lost, and its bit says nothing either way.
    std::array<bool, 59> lost{};
    // The line high before the second's place (stuck, or only noise): it says nothing at all.
    std::array<bool, 59> silent{};
    int spikes = 0;  // in the minute it was read in
};

struct TimeEvidence {
    std::array<float, 1440> of_day{};  // by UTC minute of day of the latest frame
    bool any = false;
    int64_t latest = 0;  // minute number of the latest frame
    struct Kept {
        int64_t minute = 0;
        FrameEvidence frame;
    };
    std::array<Kept, tune::frames_kept> kept{};
    int kept_count = 0;
    int kept_next = 0;
    float leap = 0;       // A2's evidence over the last frames
    float leap_most = 0;  // what clear frames would have given
    // The minute shown last, and at which minute number.
    bool shown = false;
    int64_t shown_at = 0;
    int64_t shown_utc = 0;
};

struct TimeDecision {
    bool decided = false;
    int64_t utc_minute = 0;  // of the latest frame
    float of_day_margin = 0;
    float date_margin = 0;
};

struct TimeVerdict {
    bool show = false;
    // The minute shown continues the one shown the minute before: two minutes' frames agree
    // with it, and only such a time may set the clock or go to the time daemon.
    bool confirmed = false;
    bool may_set = false;    // the clock may be set from it
    int64_t utc_minute = 0;  // the minute shown
    float margin = 0;        // the lead of the weaker field
};

void time_evidence_reset(TimeEvidence& e);
// The frame read in the minute before minute_number (numbers count minutes by the mark; they
// may skip, never go back).
void time_evidence_add(TimeEvidence& e, const FrameEvidence& frame, int64_t minute_number);
TimeDecision time_evidence_decide(const TimeEvidence& e);
// The show rule for the latest frame, after time_evidence_add: decided with the margin, this
// frame live and agreeing (tune::live_agreement), and a first time (none shown the minute
// before) either agreed by the frame before it (nearly clean, or with a lead of
// tune::first_margin) or, where the PC's own clock agrees with it, from one clean frame on a
// quiet line. pc_minute_ms: what the PC's clock reads (as UTC, ms since 1970) at the start of
// the minute shown, where known. The clock may be set where the minute shown continues the one
// shown the minute before and neither frame contradicts its minute by more than
// tune::settable_contradiction. A time shown within tune::resume_within minutes, carried on,
// needs no more than this frame's agreement to be shown again.
TimeVerdict time_evidence_verdict(TimeEvidence& e, std::optional<int64_t> pc_minute_ms);
bool time_evidence_leap_announced(const TimeEvidence& e);

// Net clear readings for, and against, utc_minute among the bits that follow from the time.
float frame_agreement(const FrameEvidence& f, int64_t utc_minute);
float frame_contradiction(const FrameEvidence& f, int64_t utc_minute);
