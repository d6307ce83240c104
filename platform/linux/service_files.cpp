/*
 * Gathers the named paths into one list, flagging those that get written, takes a look at each,
 * and makes two passes over the list: first the pairs, for a shared file, then the outputs, for
 * whether they can be written. The first objection ends the check, so a clash between two options
 * is told before an unfit path.
 */
#include "platform/linux/service_files.hpp"

#include <vector>

#include "platform/linux/line_recorder.hpp"
#include "platform/linux/status_file.hpp"
#include "textkit/output_path.hpp"

namespace {

struct Named {
    std::string name;  // "--record", "--line"
    std::string path;
    // Two inputs may share a file: a pair is compared only when at least one side has this set.
    bool output;
};

}  // namespace

Result<void> check_service_files(const ServiceFiles& files) {
    std::vector<Named> named;
    if (!files.record.empty()) {
        named.push_back({"--record", files.record, true});
        named.push_back({"--record (die ältere Aufnahme)", record_older_path(files.record), true});
    }
    if (!files.status.empty()) named.push_back({"--status", files.status, true});
    if (!files.line_device.empty()) named.push_back({"--line", files.line_device, false});
    if (!files.ntp_sock.empty()) named.push_back({"--ntp-sock", files.ntp_sock, false});
    // looks[i] belongs to named[i]; both passes rely on the two lists keeping the same order.
    std::vector<PathLook> looks;
    looks.reserve(named.size());
    for (const Named& n : named) looks.push_back(look_at_path(n.path));
    for (size_t i = 0; i < named.size(); ++i) {
        // j stays below i, so a pair is met once and the option listed earlier is named first:
        // "--record und --status", not the reverse.
        for (size_t j = 0; j < i; ++j) {
            if (!named[i].output && !named[j].output) continue;
            if (named[i].name.starts_with(named[j].name)) continue;  // a recording and its older
            if (!same_file(looks[i], looks[j])) continue;
            return refused(named[j].name + " und " + named[i].name +
                           " nennen eine Datei: " + named[i].path + ".");
        }
    }
    for (size_t i = 0; i < named.size(); ++i) {
        if (!named[i].output) continue;
        if (named[i].path == record_older_path(files.record)) {
            // Only renamed over, when the recording turns over: a regular file or none.
            const std::string unfit = unfit_output_words(looks[i]);
            if (unfit.empty()) continue;
            return refused("--record " + files.record + ": " + named[i].path + " ist " + unfit +
                           "; dort legt zeitfang die ältere Aufnahme ab.");
        }
        if (const Result<void> usable = check_writable(named[i].path); !usable) {
            return refused(named[i].name + " " + named[i].path + ": " + usable.refusal() + ".");
        }
    }
    return {};
}
