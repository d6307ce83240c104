// The one UTF-8 reader that the key decoder, the command line, pcsim's --keys and the code page
// table share: what each run of bytes is, whole and a byte at a time.
#include "textkit/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the bytes come to, read front to back: a code point, or -1 for each malformed run.
std::vector<long> read_all(std::string_view bytes) {
    std::vector<long> out;
    while (!bytes.empty()) {
        const Utf8Char c = utf8_front(bytes);
        out.push_back(c.well_formed ? static_cast<long>(c.code_point) : -1);
        bytes.remove_prefix(c.length);
    }
    return out;
}

// The same bytes pushed one at a time, as a terminal's reads bring them.
std::vector<long> push_all(std::string_view bytes) {
    Utf8Reader r;
    std::vector<long> out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        switch (r.push(static_cast<uint8_t>(bytes[i]))) {
            case Utf8Reader::Step::more:
                break;
            case Utf8Reader::Step::character:
                out.push_back(static_cast<long>(r.code_point()));
                break;
            case Utf8Reader::Step::malformed:
                out.push_back(-1);
                break;
            case Utf8Reader::Step::malformed_before:
                out.push_back(-1);
                --i;  // the byte begins afresh
                break;
        }
    }
    if (r.in_character()) out.push_back(-1);  // cut off by the end
    return out;
}

TEST(Utf8, EachRunOfBytesIsOneCharacterOrOneMalformedRun) {
    const struct {
        const char* name;
        std::string bytes;
        std::vector<long> read;
    } cases[] = {
        {"ASCII", "A/", {'A', '/'}},
        {"NUL", std::string(1, '\0'), {0}},
        {"two bytes, lowest", "\xC2\x80", {0x80}},
        {"umlaut", "\xC3\xA4", {0xE4}},
        {"three bytes, lowest", "\xE0\xA0\x80", {0x800}},
        {"euro sign", "\xE2\x82\xAC", {0x20AC}},
        {"last before the surrogates", "\xED\x9F\xBF", {0xD7FF}},
        {"first after the surrogates", "\xEE\x80\x80", {0xE000}},
        {"four bytes, lowest", "\xF0\x90\x80\x80", {0x10000}},
        {"highest code point", "\xF4\x8F\xBF\xBF", {0x10FFFF}},
        // Overlong forms: each byte on its own is no character, and none of them is 'A' or '/'.
        {"overlong A", "\xC1\x81", {-1, -1}},
        {"overlong slash", "\xC0\xAF", {-1, -1}},
        {"overlong three bytes", "\xE0\x81\x81", {-1, -1, -1}},
        {"overlong four bytes", "\xF0\x80\x81\x81", {-1, -1, -1, -1}},
        {"surrogate", "\xED\xA0\x80", {-1, -1, -1}},
        {"past 10FFFFh", "\xF4\x90\x80\x80", {-1, -1, -1, -1}},
        {"never a lead byte", "\xF5\xFF", {-1, -1}},
        {"continuation alone",
         "\x80"
         "a",
         {-1, 'a'}},
        // Cut off: what was begun is one malformed run, and the byte that cut it is read afresh.
        {"cut by a letter",
         "\xE2\x82"
         "b",
         {-1, 'b'}},
        {"cut by a lead byte", "\xC3\xC3\xA4", {-1, 0xE4}},
        {"cut by the end", "\xF0\x9F\x98", {-1}},
        {"Latin-1 umlaut",
         "\xE4"
         "b",
         {-1, 'b'}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_all(c.bytes), c.read) << c.name;
        EXPECT_EQ(push_all(c.bytes), c.read) << c.name << ", a byte at a time";
    }
}

}  // namespace
