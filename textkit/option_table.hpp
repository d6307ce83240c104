#pragma once
// The one reader of a program's Linux-style options. Each is written "--name VALUE" or
// "--name=VALUE", whole (no abbreviation), and given at most once: a second one is refused by
// name rather than taken in silence, so that "--until 5 --until 6" never means one of the two by
// a rule the user has to know. The options stand at the front; the first word that does not begin
// with "--", or "--" alone, ends them and is left to the program (a program's name, a file, the
// DOS words).
//
// The texts of the refusals are the program's own, in its language: in each, {} stands for the
// option's name as typed (or the word, for an unknown one).
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textkit/result.hpp"

struct OptionSpec {
    std::string_view name;  // "--until"
    bool takes_value;
};

struct OptionTexts {
    std::string_view unknown;         // a word that begins with "--" and names no option
    std::string_view takes_no_value;  // "--stats=1"
    std::string_view value_missing;   // "--until" as the last word
    std::string_view repeated;        // "--until 5 --until 6"
};

// Takes one option with its value ("" for one without), or refuses it with one line.
using ApplyOption = std::function<Result<void>(std::string_view name, const std::string& value)>;

// Reads the options of args from index `from` on and hands each to apply, in the order given.
// Gives the index of the first word not taken: args.size(), "--" (not taken), or the first word
// that does not begin with "--". Refused with apply's line or one of texts, without the
// program's name.
Result<size_t> take_options(const std::vector<std::string>& args, size_t from,
                            std::span<const OptionSpec> table, const OptionTexts& texts,
                            const ApplyOption& apply);

// text with every {} replaced by name.
std::string fill_in(std::string_view text, std::string_view name);
