// Any bytes from a terminal: the decoder must not crash, must be done with every sequence once
// the ESC wait has run out, and must hand out only whole keys: a 0 always comes with the scan
// code behind it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "terminal/key_decoder.hpp"

namespace {

// Takes every code ready and checks the two-code rule.
void drain(KeyDecoder& d) {
    while (d.has_code()) {
        if (d.take_code() == 0) {
            if (!d.has_code()) std::abort();
            if (d.take_code() == 0) std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeyDecoder d;
    for (size_t i = 0; i < size; ++i) {
        // Byte 0xFF never comes from a UTF-8 terminal; here it stands for the ESC wait running
        // out between two reads.
        if (data[i] == 0xFF) {
            d.expire();
            if (d.need_more()) std::abort();
        } else {
            d.push(data[i]);
        }
        drain(d);
    }
    d.expire();
    if (d.need_more()) std::abort();
    drain(d);
    return 0;
}
