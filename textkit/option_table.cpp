/*
 * Walks the leading option words once, left to right, and hands each to the caller's apply as soon
 * as it has passed the checks against the table. The first refusal ends the walk; options applied
 * before it stay applied, as nothing is rolled back here.
 */
#include "textkit/option_table.hpp"

#include <algorithm>

std::string fill_in(std::string_view text, std::string_view name) {
    std::string out;
    for (size_t at = 0; at < text.size();) {
        // An inserted name is not scanned again, so a typed "{}" in it stays as it is.
        if (text.substr(at, 2) == "{}") {
            out += name;
            at += 2;
        } else {
            out += text[at++];
        }
    }
    return out;
}

Result<size_t> take_options(const std::vector<std::string>& args, size_t from,
                            std::span<const OptionSpec> table, const OptionTexts& texts,
                            const ApplyOption& apply) {
    std::vector<std::string_view> given;
    size_t i = from;
    while (i < args.size() && args[i].starts_with("--") && args[i] != "--") {
        const std::string& word = args[i++];
        const size_t equals = word.find('=');
        const std::string name = word.substr(0, equals);
        const auto option = std::find_if(table.begin(), table.end(),
                                         [&](const OptionSpec& o) { return o.name == name; });
        if (option == table.end()) return refused(fill_in(texts.unknown, name));
        if (std::find(given.begin(), given.end(), option->name) != given.end()) {
            return refused(fill_in(texts.repeated, name));
        }
        // The table's name, not the local one: given holds views, and name ends with this pass.
        given.push_back(option->name);
        std::string value;
        if (equals != std::string::npos) {
            if (!option->takes_value) return refused(fill_in(texts.takes_no_value, name));
            value = word.substr(equals + 1);
        } else if (option->takes_value) {
            if (i >= args.size()) return refused(fill_in(texts.value_missing, name));
            // Taken whatever it looks like: "--until --stats" gives --until the value "--stats".
            value = args[i++];
        }
        if (Result<void> applied = apply(option->name, value); !applied) {
            return refused(applied.refusal());
        }
    }
    return i;
}
