/*
 * Lists port ranges for a message, both ends in hexadecimal with at least three digits; no ranges
 * give an empty text.
 */
#include <cstdio>

#include "platform/linux/port_io.hpp"

std::string port_ranges_text(std::span<const PortRange> ranges) {
    std::string text;
    for (const PortRange& r : ranges) {
        char part[32];
        std::snprintf(part, sizeof part, "%03Xh-%03Xh", static_cast<unsigned>(r.first),
                      static_cast<unsigned>(r.last));
        if (!text.empty()) text += ", ";
        text += part;
    }
    return text;
}
