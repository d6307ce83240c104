#pragma once
// The command line as the programs see it: DOS's words, and the k-th of them.
#include <cstdint>
#include <string_view>
#include <vector>

#include "textkit/bounded_text.hpp"

// The command line as DOS splits it: runs of bytes above the blank are the words, and a word
// keeps its first 255 characters.
std::vector<BoundedText> split_dos_words(std::string_view line);

// The k-th word, counted from 1, or the empty text when there are fewer words.
inline BoundedText argument_of(const std::vector<BoundedText>& words, uint16_t k) {
    if (k < 1 || k > words.size()) return {};
    return words[k - 1];
}
