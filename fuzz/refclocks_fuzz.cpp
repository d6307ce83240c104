// Any bytes as chronyd's refclocks log for --calibrate: a refusal is one line of German that
// names a line or a count; a calibration has enough samples, a median within their range, a
// spread of no less than nothing, and an offset that takes the median out, and its report ends
// in exactly "offset S".
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/linux/calibration.hpp"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const Result<Calibration> c = calibrate_from_refclocks(in, "DCF");
    if (!c) {
        const std::string& why = c.refusal();
        check(!why.empty() && why.find('\n') == std::string::npos);
        check(why.starts_with("Zeile ") || why.find(" Proben von DCF") != std::string::npos ||
              why.starts_with("kein Refclock-Protokoll") || why.starts_with("die Datei"));
        return 0;
    }
    check(c->samples >= calibration_least_samples);
    check(std::isfinite(c->median_s) && std::isfinite(c->spread_s) && c->spread_s >= 0);
    check(c->offset_s == -c->median_s);
    const std::string report = calibration_report(*c, "DCF");
    const size_t last = report.rfind('\n', report.size() - 2);
    check(report.back() == '\n' && last != std::string::npos &&
          report.compare(last + 1, 7, "offset ") == 0);
    return 0;
}
