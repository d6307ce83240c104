// Any command line of line-player: it must not crash or reach undefined behaviour; a refusal is
// one line; what it takes is what a play can use; and "--name=VALUE" means what "--name VALUE"
// does.
//
// Input: the words of the command line, split at NUL bytes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "lineplayer/player_options.hpp"
#include "lines/line_source.hpp"

namespace {

bool same(const PlayerOptions& a, const PlayerOptions& b) {
    return a.source_kind == b.source_kind && a.replay_scale == b.replay_scale &&
           a.faults == b.faults && a.gpio_lines == b.gpio_lines && a.quiet == b.quiet &&
           a.device_log == b.device_log && a.report == b.report && a.pulses == b.pulses &&
           a.help == b.help && a.version == b.version && a.edge_file == b.edge_file &&
           a.command == b.command;
}

// Whether the option of that name takes a value, as the options themselves say: alone, it
// lacks one.
bool takes_value(const std::string& name) {
    return take_player_options({name}).refusal() == name + ": es fehlt der Wert";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> args =
        words_at_nul(std::string_view(reinterpret_cast<const char*>(data), size));
    const Result<PlayerOptions> parsed = take_player_options(args);
    if (!parsed) {
        check(!parsed.refusal().empty() && parsed.refusal().find('\n') == std::string::npos);
    } else if (!parsed->help && !parsed->version) {
        const PlayerOptions& o = *parsed;
        check(!o.command.empty());
        check(o.replay_scale >= 0.5 && o.replay_scale <= 2);
        check(o.source_kind.empty() || line_kind_named(o.source_kind).has_value());
        check(o.gpio_lines.empty() || std::stoull(o.gpio_lines) <= UINT32_MAX);
    }
    // Each "--name=VALUE" among the options written as two words: the same answer.
    const std::vector<std::string> split = equals_split(args, takes_value);
    if (split.size() == args.size()) return 0;
    const Result<PlayerOptions> again = take_player_options(split);
    if (parsed && again) check(same(*parsed, *again));
    return 0;
}
