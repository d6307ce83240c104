#pragma once
// Hexadecimal and decimal formatting, bounded appending and upper-casing of BoundedText.
#include <cstdint>

#include "bounded_text.hpp"

// text becomes exactly the two upper-case hex digits of value, high digit first.
void hex_byte(uint8_t value, BoundedText& text);
// Appends the four hex digits of value, high byte first, as far as text has room.
void hex_word(uint16_t value, BoundedText& text);
// Appends tail to text until text holds 255 characters; the rest of tail is dropped.
// The length of tail is taken before appending, so appending a text to itself doubles it.
void append_bounded(BoundedText& text, const BoundedText& tail);
// A copy in which only a to z become A to Z; umlauts and all other bytes stay.
BoundedText upper_case(const BoundedText& source);
// The decimal digits of value, with a minus sign when it is negative.
BoundedText decimal_text(int32_t value);
