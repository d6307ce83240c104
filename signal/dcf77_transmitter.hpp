#pragma once
// The DCF77 transmitter as the receiver module on the parallel port hears it: one pulse at the
// start of every second but the last of a minute, 100 ms for a 0 and 200 ms for a 1, each minute
// carrying the frame of the minute that follows; and what reception adds to it (pulse-length
// jitter, spikes, lost pulses, a stuck line), all randomness from one seed (reception_noise).
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "signal/edge_line.hpp"
#include "signal/reception_noise.hpp"
#include "station/dcf77_frame.hpp"

// Frames of another time, each keeping every parity: `count` frames in a row from the one sent in
// the minute in progress at `at`, each telling its minute moved by `shift_minutes` minutes and
// `shift_years` years (the same day and time of day, the 29th of February a year on the 28th).
struct FrameLie {
    VirtualTime at = 0;
    uint32_t count = 1;
    int64_t shift_minutes = 0;
    int32_t shift_years = 0;
};

// Bits of the frame sent in the minute in progress at `at` turned over (0 to 58).
struct FrameFlip {
    VirtualTime at = 0;
    std::vector<uint8_t> bits;
};

// A stretch of the run: the frames sent in every minute that overlaps [from, to).
struct FrameStretch {
    VirtualTime from = 0, to = 0;
};

struct Dcf77Reception {
    uint64_t seed = 1;
    double jitter_ms = 0;             // each pulse up to this much longer or shorter
    double spikes_per_minute = 0;     // short extra highs of a few to 30 ms, on average
    std::vector<VirtualTime> lose;    // the first pulse rising at or after each of these is lost
    double losses_per_hour = 0;       // and besides, pulses lost at random, on average
    std::optional<bool> stuck_level;  // from stuck_at on, the line stays at this level
    VirtualTime stuck_at = 0;
    std::vector<Fade> fades;    // the line held at a level over a stretch, then back
    std::vector<Burst> bursts;  // spikes at a rate of their own over a stretch
    // What the frames say, apart from the time they are sent in: the truth stays the
    // transmitter's time (utc_at), whatever its frames tell.
    std::vector<FrameLie> lies;
    std::vector<FrameFlip> flips;
    std::vector<FrameStretch> leap_warnings;  // A2 (bit 19) set with no leap second to come
    NoiseRates noise() const { return {seed, jitter_ms, spikes_per_minute, losses_per_hour}; }
    LineEvents events() const { return {fades, bursts}; }
    bool shapes_frames() const { return !lies.empty() || !flips.empty() || !leap_warnings.empty(); }
};

struct Dcf77Schedule {
    int64_t start_utc_us = 0;  // the UTC instant at virtual time 0
    // A leap second is inserted at the end of the UTC minute that starts here (Unix seconds).
    std::optional<int64_t> leap_second_minute;
};

class Dcf77Line : public EdgeLine {
  public:
    Dcf77Line(const Dcf77Schedule& schedule, const Dcf77Reception& reception);

    // The true UTC instant (µs) at virtual time t, as the transmitter counts it; during an
    // inserted leap second it stands at the last second of the minute.
    int64_t utc_at(VirtualTime t) const;
    // Pulses the transmitter has sent from the start of the run to t, whether received or lost.
    uint64_t pulses_sent_by(VirtualTime t) const;
    // Where the true second `second` of a UTC minute (minutes since 1970) begins in the run:
    // second 60 is the inserted leap second where there is one, else the next minute's first.
    VirtualTime second_begins(int64_t utc_minute, int second) const;
    // Where the first minute that begins after t begins (virtual time), an inserted leap second
    // counted.
    VirtualTime minute_start_after(VirtualTime t) const;

  protected:
    void extend_to(VirtualTime t) override;
    bool may_change_later() const override;

  private:
    void generate_minute();
    // The frame sent in the minute generated next (length: its length), as the reception
    // options shape it.
    Dcf77Frame frame_of_minute(VirtualTime length, bool announce_leap);

    Dcf77Schedule schedule_;
    Dcf77Reception reception_;
    ReceptionNoise noise_;
    int64_t minute_utc_;            // the UTC minute (Unix seconds) generated next
    VirtualTime minute_start_;      // where it starts in virtual time
    VirtualTime generated_to_ = 0;  // every edge before this exists
    size_t next_loss_ = 0;
    std::vector<uint32_t> lie_frames_left_;  // for each lie; UINT32_MAX: not begun yet
    // Pulses sent, for the statistics: those of the last minutes, and a count of the earlier
    // ones when the line forgets its old edges.
    std::deque<VirtualTime> pulse_starts_;
    uint64_t pulses_forgotten_ = 0;
};
