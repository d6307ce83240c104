#pragma once
// What the targets that read a command line share: a check that ends the run where libFuzzer
// sees it, the input's bytes as the words of a command line, and the same line with each
// "--name=VALUE" written as two words.
#include <cstddef>
#include <cstdlib>
#include <functional>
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

// The leading options of args with each "--name=VALUE" as "--name" "VALUE" (an option that takes
// a value keeps the word after it as its value); the words after the options as they were.
inline std::vector<std::string> equals_split(
    const std::vector<std::string>& args,
    const std::function<bool(const std::string&)>& takes_value) {
    std::vector<std::string> split;
    size_t i = 0;
    for (; i < args.size() && args[i].starts_with("--") && args[i] != "--"; ++i) {
        const std::string& a = args[i];
        const size_t equals = a.find('=');
        if (equals != std::string::npos && equals + 1 < a.size()) {
            split.push_back(a.substr(0, equals));
            split.push_back(a.substr(equals + 1));
            continue;
        }
        split.push_back(a);
        if (takes_value(a) && i + 1 < args.size()) split.push_back(args[++i]);
    }
    split.insert(split.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return split;
}
