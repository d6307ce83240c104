// Any bytes as a zone file, and the same bytes as a POSIX TZ rule: the reader must not crash,
// and a zone it accepts must answer consistently for every instant the programs can ask about.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "calendar/legal_time.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// From 1900 to 2200: past every date the DOS clock or a frame can name.
constexpr int64_t earliest = -2208988800;
constexpr int64_t latest = 7258118400;

void check_zone(const TzZone& zone, std::span<const uint8_t> data) {
    check(zone.transition_times.size() == zone.transition_types.size());
    for (size_t i = 1; i < zone.transition_times.size(); ++i) {
        check(zone.transition_times[i - 1] < zone.transition_times[i]);
    }
    // A handful of instants in the range, chosen by the input so that the fuzzer can aim.
    for (size_t i = 0; i + 4 <= data.size() && i < 64; i += 4) {
        const uint32_t raw = static_cast<uint32_t>(data[i]) << 24 |
                             static_cast<uint32_t>(data[i + 1]) << 16 |
                             static_cast<uint32_t>(data[i + 2]) << 8 | data[i + 3];
        const int64_t utc = earliest + static_cast<int64_t>(raw) * 2;
        const TzLocalType type = zone_local_type(zone, utc);
        const int64_t next = zone_next_change(zone, utc);
        check(next > utc);
        if (next <= latest) check(zone_local_type(zone, next).utoff != type.utoff);
        // Every instant found for a wall-clock reading shows that reading.
        const int64_t local = utc + type.utoff;
        bool found_utc = false;
        for (const int64_t u : zone_utc_from_local(zone, local)) {
            check(u + zone_local_type(zone, u).utoff == local);
            found_utc = found_utc || u == utc;
        }
        check(found_utc);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    if (const auto zone = parse_tzif(bytes)) check_zone(*zone, bytes);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto rule = parse_posix_tz(text)) check_zone(zone_from_posix(*rule), bytes);
    return 0;
}
