// Any command line of zeitfang on Linux, as its options see it: they must not crash or reach
// undefined behaviour; the DOS words are what follows the options, untouched; no option is lost
// among them; and "--name=VALUE" means what "--name VALUE" does.
//
// Input: the words of the command line, split at NUL bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.hpp"
#include "platform/linux/linux_options.hpp"

namespace {

bool same(const LinuxOptions& a, const LinuxOptions& b) {
    return a.ntp_sock == b.ntp_sock && a.ntp_shm == b.ntp_shm && a.line == b.line &&
           a.headless == b.headless && a.record == b.record && a.status == b.status &&
           a.help == b.help && a.version == b.version && a.dos_arguments == b.dos_arguments;
}

// Whether the option of that name takes a value, as the options themselves say: alone, it
// lacks one.
bool takes_value(const std::string& name) {
    return take_linux_options({name}).refusal() == name + ": es fehlt der Wert";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<std::string> args =
        words_at_nul(std::string_view(reinterpret_cast<const char*>(data), size));
    const Result<LinuxOptions> parsed = take_linux_options(args);
    if (!parsed) {
        check(!parsed.refusal().empty());
        return 0;
    }
    const LinuxOptions& o = *parsed;
    // The DOS words are the end of the command line as it was given.
    check(o.dos_arguments.size() <= args.size());
    check(std::equal(o.dos_arguments.rbegin(), o.dos_arguments.rend(), args.rbegin()));
    // Only after a lone "--" may a DOS word look like an option.
    const bool ended =
        std::find(args.begin(), args.end() - static_cast<std::ptrdiff_t>(o.dos_arguments.size()),
                  "--") != args.end() - static_cast<std::ptrdiff_t>(o.dos_arguments.size());
    for (const std::string& w : o.dos_arguments) check(ended || !w.starts_with("--"));
    if (o.ntp_shm) check(*o.ntp_shm >= 0 && *o.ntp_shm <= 255);

    // Each "--name=VALUE" among the options written as two words: the same answer.
    const std::vector<std::string> split = equals_split(args, takes_value);
    if (split.size() == args.size()) return 0;
    const Result<LinuxOptions> again = take_linux_options(split);
    check(again.ok());
    check(same(o, *again));
    return 0;
}
