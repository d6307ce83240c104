/*
 * Splits a command line at blanks and control bytes; the casts to uint8_t keep bytes from 128 up
 * inside the words.
 */
#include "pc/arguments.hpp"

std::vector<BoundedText> split_dos_words(std::string_view line) {
    std::vector<BoundedText> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && static_cast<uint8_t>(line[i]) <= ' ') ++i;
        const size_t start = i;
        while (i < line.size() && static_cast<uint8_t>(line[i]) > ' ') ++i;
        // Blanks at the end of the line leave an empty run, which is no word.
        if (i > start) words.emplace_back(line.substr(start, i - start));
    }
    return words;
}
