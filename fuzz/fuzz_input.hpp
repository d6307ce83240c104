#pragma once
// What the targets that read a command line share: a check that ends the run where libFuzzer
// sees it, and the input's bytes as the words of a command line.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

inline void check(bool ok) {
    if (!ok) std::abort();
}

// The bytes split at each NUL: two in a row give an empty word, and no bytes one empty word.
inline std::vector<std::string> words_at_nul(std::string_view bytes) {
    std::vector<std::string> words(1);
    for (const char c : bytes) {
        if (c == '\0') {
            words.emplace_back();
        } else {
            words.back() += c;
        }
    }
    return words;
}
