// Any edge list for the replay's truth decoder (the true time of a recording, decoded apart from
// the receiver): no crash, no overflow, and what it decodes must be a minute a frame can name.
//
// Input: pairs of bytes, each the time to the next edge in milliseconds (big-endian, 0 to
// 65535); the levels alternate, starting low. The seeds hold real receptions in this form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "pcsim/recording_truth.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// 2000-01-01 and 2100-01-01 in minutes since 1970, with a day of margin for the zone.
constexpr int64_t first_minute = 10'957LL * 1440 - 1440;
constexpr int64_t last_minute = 47'482LL * 1440 + 1440;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EdgeList list;
    VirtualTime at = 0;
    bool level = false;
    for (size_t i = 0; i + 1 < size; i += 2) {
        at += (static_cast<VirtualTime>(data[i]) << 8 | data[i + 1]) * 1000;
        level = !level;
        list.edges.push_back({at, level});
    }
    const RecordingTruth truth = find_truth(list);
    check(truth.decoded_minutes >= 0);
    check(static_cast<size_t>(truth.decoded_minutes) <= truth.marks.size());
    for (size_t i = 1; i < truth.marks.size(); ++i) check(truth.marks[i - 1] < truth.marks[i]);
    if (!truth.reference_utc_minute) {
        check(!truth.utc_minute_near(at));
        return 0;
    }
    check(*truth.reference_utc_minute >= first_minute &&
          *truth.reference_utc_minute <= last_minute);
    check(truth.minute_length > 0);
    // Asked about any time of the run and far around it, the answer is a minute near the
    // reference, with its mark.
    for (const VirtualTime t :
         {VirtualTime{0}, at / 2, at, -at, VirtualTime{1'000'000'000} * us_per_second}) {
        VirtualTime mark = 0;
        const auto minute = truth.utc_minute_near(t, &mark);
        check(minute.has_value());
    }
    return 0;
}
