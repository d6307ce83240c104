#pragma once
// The command line as the programs see it: the k-th word, counted from 1, or the empty text
// when there are fewer words.
#include <cstdint>
#include <vector>

#include "textkit/bounded_text.hpp"

inline BoundedText argument_of(const std::vector<BoundedText>& words, uint16_t k) {
    if (k < 1 || k > words.size()) return {};
    return words[k - 1];
}
