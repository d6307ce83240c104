#pragma once
// UTF-8 as terminals and command lines give it. Well-formed is what Unicode allows and nothing
// more: no overlong form (C0 AF for '/', C1 81 for 'A'), no surrogate (ED A0 80), nothing past
// 10FFFFh. Every other run of bytes is malformed and stands for no character; each reader of
// outside text decides what takes its place.
#include <cstddef>
#include <cstdint>
#include <string_view>

// One character a byte at a time, for bytes that come in pieces (a terminal's reads).
class Utf8Reader {
  public:
    enum class Step : uint8_t {
        more,              // a character has begun: push the next byte
        character,         // code_point() is the character this byte completed
        malformed,         // this byte, and any begun before it, are no character
        malformed_before,  // what was begun is no character; this byte was not taken: push it again
    };

    Step push(uint8_t byte);
    char32_t code_point() const { return code_point_; }
    // A character has begun and is not complete.
    bool in_character() const { return left_ > 0; }
    void reset() { left_ = 0; }

  private:
    char32_t code_point_ = 0;
    uint8_t left_ = 0;  // continuation bytes still to come
    // The range the next continuation byte must lie in: narrower after E0, ED, F0 and F4, which
    // is what keeps out overlong forms, surrogates and code points past 10FFFFh.
    uint8_t low_ = 0x80;
    uint8_t high_ = 0xBF;
};

struct Utf8Char {
    bool well_formed = false;
    char32_t code_point = 0;  // when well formed
    size_t length = 0;        // bytes it takes: the character's, or the malformed run's (>= 1)
};

// The character at the front of bytes, which must not be empty. A character cut off by the end
// of bytes is malformed.
Utf8Char utf8_front(std::string_view bytes);
