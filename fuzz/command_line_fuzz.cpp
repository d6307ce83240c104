// Any command line: zeitfang's start-up on the simulated PC must not crash and must leave a state
// the receiver can run in. ESC is typed ahead, so the run ends at the first poll of the line.
//
// Input: the first byte chooses the cursor row at the start (1 to 25, its low bits) and how the
// rest is read. Bit 7 clear: the rest are the words of the command line, split at NUL bytes, at
// most six (the sixth keeps any further NULs); words may hold any other byte, blanks and bytes
// above 7Fh included, and may be empty or longer than 255. Bit 7 set: the rest is one command
// line as DOS hands it over, split into words by split_dos_words as pcsim does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pc/arguments.hpp"
#include "pc/parallel_port_facts.hpp"
#include "platform/sim/sim_pc.hpp"
#include "platform/sim/sim_run.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

constexpr size_t max_words = 6;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::vector<std::string> split_words(const uint8_t* data, size_t size) {
    std::vector<std::string> words;
    if (size == 0) return words;
    std::string word;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && words.size() + 1 < max_words) {
            words.push_back(word);
            word.clear();
        } else {
            word += static_cast<char>(data[i]);
        }
    }
    words.push_back(word);
    return words;
}

// Options are recognised whole, only a to z upper-cased, and only in positions 2 and 3.
bool option_given(const std::vector<BoundedText>& args, std::string_view option) {
    for (size_t k = 1; k <= 2 && k < args.size(); ++k) {
        const std::string_view word = args[k].view();
        if (word.size() != option.size()) continue;
        bool same = true;
        for (size_t i = 0; i < word.size(); ++i) {
            char c = word[i];
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            same = same && c == option[i];
        }
        if (same) return true;
    }
    return false;
}

// The DOS split: the runs of bytes above the blank, each cut to 255 as BoundedText holds it.
void check_split(const std::string& line, const std::vector<BoundedText>& words) {
    std::vector<std::string> runs(1);
    for (const char c : line) {
        if (static_cast<unsigned char>(c) > ' ') {
            runs.back() += c;
        } else if (!runs.back().empty()) {
            runs.emplace_back();
        }
    }
    if (runs.back().empty()) runs.pop_back();
    check(runs.size() == words.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        check(words[i].view() == std::string_view(runs[i]).substr(0, 255));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint8_t start_row = size == 0 ? 1 : static_cast<uint8_t>(1 + (data[0] & 0x7F) % 25);
    SimPc pc;
    if (size > 0 && (data[0] & 0x80)) {
        const std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
        pc.arguments = split_dos_words(line);
        check_split(line, pc.arguments);
    } else {
        for (const std::string& w :
             size == 0 ? std::vector<std::string>{} : split_words(data + 1, size - 1)) {
            pc.arguments.emplace_back(w);
        }
    }
    pc.screen.go_to(1, start_row);
    pc.type_now({key_escape});
    pc.until = 10 * us_per_second;  // start-up takes milliseconds; a hang shows as a time limit
    Zeitfang z;
    const SimOutcome outcome = run_on_sim(pc, [&z] { zeitfang_program(z); });
    const DecoderState& decoder = z.decoder;

    check(outcome.kind == SimOutcome::exited && outcome.exit_code == 1);

    const bool first_port = !pc.arguments.empty() && pc.arguments[0] == BoundedText("1");
    const uint16_t expected_port = pc.arguments.empty() || first_port ? lpt1_status : lpt2_status;
    check(decoder.status_port == expected_port);
    check(decoder.no_adjust == option_given(pc.arguments, "/NOADJUST"));
    check(decoder.no_sync == option_given(pc.arguments, "/NOSYNC"));
    check(decoder.filter == option_given(pc.arguments, "/FILTER"));
    check(decoder.display_row >= 1 && decoder.display_row <= 25);
    check(decoder.first_minute);

    // Start-up touches only the receiver's port: the supply switched on once, then the line read.
    check(!pc.port_log().empty() && pc.port_log().front().write);
    size_t writes = 0;
    for (const PortAccess& a : pc.port_log()) {
        if (a.write) {
            ++writes;
            check(a.port == decoder.status_port - 1 && a.value == 0xFF && a.count == 1);
        } else {
            check(a.port == decoder.status_port);
        }
    }
    check(writes == 1);
    check(pc.clock_log().empty());
    return 0;
}
