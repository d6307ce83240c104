#pragma once
// Turns the bytes a terminal sends for keystrokes into the codes the PC keyboard buffer gives:
// a key with a character gives its code page 437 code, a key without one (function, cursor and
// Alt keys) gives 0 and then its PC scan code. Decoding is kept apart from reading, so that it
// can be fed bytes without a terminal.
//
// Input is UTF-8. Accepted forms: xterm (CSI and SS3, with xterm's modifier parameter), the Linux
// console (ESC [ [ A..E for F1-F5), tmux/screen (ESC [ 1 ~ and ESC [ 4 ~ for Home and End) and
// rxvt (ESC [ 7 ~ / 8 ~, the $ ^ @ modifier finals). A sequence that names no PC key is dropped
// whole; none of its bytes becomes a key.
//
// Our own rather than libtermkey's: that one reads keys through the terminfo entry of $TERM, so
// the same bytes gave different keys under different terminals (ESC [ 1 ~ is Home under tmux's
// entry, "Find" under xterm's), it let the Linux console's ESC [ [ A leak an "A" under any other
// entry, and it merged two quick ESCs into one key. Mapping its keys onto the PC's two codes
// would have needed a layer as large as this table, with results that depend on the machine.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>

#include "textkit/utf8.hpp"

class KeyDecoder {
  public:
    // How long the reader waits after a byte that may begin a longer sequence (a lone ESC
    // above all) before it calls expire(). Sequences from one keystroke arrive in one write.
    static constexpr int escape_wait_ms = 100;
    static constexpr size_t buffer_keys = 15;

    void push(uint8_t byte);
    void push(std::span<const uint8_t> bytes) {
        for (const uint8_t b : bytes) push(b);
    }
    // No further byte came within escape_wait_ms: a lone ESC is the ESC key, ESC O is Alt+O,
    // and any other unfinished sequence is dropped.
    void expire();

    // The bytes so far begin a key that is not complete yet.
    bool need_more() const { return state_ != State::ground; }
    bool has_code() const { return !codes_.empty(); }
    // The next code in the order typed; the second code of a two-code key stays until taken.
    // Only call when has_code().
    uint8_t take_code();

  private:
    enum class State : uint8_t { ground, escape, csi, csi_linux, ss3, utf8 };

    void ground(uint8_t byte);
    void escape(uint8_t byte);
    void sequence(uint8_t byte);
    void utf8(uint8_t byte);
    void finish_csi(uint8_t final_byte);
    void finish_ss3(uint8_t final_byte);
    // The PC's keyboard buffer holds buffer_keys keystrokes and drops what does not fit, so that a
    // flood of typed or pasted keys passes in moments and an ESC after it is seen at once.
    void emit(uint8_t code) {
        if (keys_ == buffer_keys) return;
        codes_.push_back(code);
        ends_key_.push_back(true);
        ++keys_;
    }
    void emit_scan(uint8_t scan) {
        if (keys_ == buffer_keys) return;
        codes_.push_back(0);
        codes_.push_back(scan);
        ends_key_.push_back(false);
        ends_key_.push_back(true);
        ++keys_;
    }
    void reset();

    State state_ = State::ground;
    // Parameter bytes of the sequence being read; a sequence longer than this is still read
    // to its end, then dropped.
    static constexpr size_t max_params = 24;
    uint8_t params_[max_params] = {};
    size_t param_length_ = 0;
    bool overflow_ = false;
    bool intermediate_ = false;
    // The UTF-8 character being read.
    Utf8Reader utf8_;
    std::deque<uint8_t> codes_;
    std::deque<bool> ends_key_;  // beside each code: the last code of its keystroke
    size_t keys_ = 0;            // keystrokes in codes_
};
