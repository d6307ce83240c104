#include "terminal/key_decoder.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Codes = std::vector<int>;

// Everything the decoder gives for the bytes, with the ESC wait running out at the end.
Codes decode(const std::string& bytes) {
    KeyDecoder d;
    for (const char c : bytes) d.push(static_cast<uint8_t>(c));
    d.expire();
    Codes out;
    while (d.has_code()) out.push_back(d.take_code());
    return out;
}

struct Case {
    const char* name;
    std::string bytes;
    Codes codes;
};

// One keystroke each, as the common terminals send it.
const std::vector<Case> keystrokes = {
    {"letter", "a", {'a'}},
    {"digit", "7", {'7'}},
    {"umlaut a", "\xC3\xA4", {0x84}},
    {"sharp s", "\xC3\x9F", {0xE1}},
    {"Enter", "\r", {13}},
    {"Backspace as DEL", "\x7F", {8}},
    {"Backspace as BS", "\x08", {8}},
    {"Tab", "\t", {9}},
    {"Ctrl-A", "\x01", {1}},
    {"Ctrl-Space", std::string(1, '\0'), {0, 0x03}},
    {"ESC alone", "\x1B", {27}},
    {"F1 xterm", "\x1BOP", {0, 0x3B}},
    {"F4 xterm", "\x1BOS", {0, 0x3E}},
    {"F1 vt220", "\x1B[11~", {0, 0x3B}},
    {"F1 linux console", "\x1B[[A", {0, 0x3B}},
    {"F5 linux console", "\x1B[[E", {0, 0x3F}},
    {"F5", "\x1B[15~", {0, 0x3F}},
    {"F6", "\x1B[17~", {0, 0x40}},
    {"F10", "\x1B[21~", {0, 0x44}},
    {"F11", "\x1B[23~", {0, 0x85}},
    {"F12", "\x1B[24~", {0, 0x86}},
    {"Up", "\x1B[A", {0, 0x48}},
    {"Up application mode", "\x1BOA", {0, 0x48}},
    {"Down", "\x1B[B", {0, 0x50}},
    {"Right", "\x1B[C", {0, 0x4D}},
    {"Left", "\x1B[D", {0, 0x4B}},
    {"Home xterm", "\x1BOH", {0, 0x47}},
    {"Home xterm normal mode", "\x1B[H", {0, 0x47}},
    {"Home tmux", "\x1B[1~", {0, 0x47}},
    {"Home rxvt", "\x1B[7~", {0, 0x47}},
    {"End xterm", "\x1BOF", {0, 0x4F}},
    {"End xterm normal mode", "\x1B[F", {0, 0x4F}},
    {"End tmux", "\x1B[4~", {0, 0x4F}},
    {"End rxvt", "\x1B[8~", {0, 0x4F}},
    {"PgUp", "\x1B[5~", {0, 0x49}},
    {"PgDn", "\x1B[6~", {0, 0x51}},
    {"Ins", "\x1B[2~", {0, 0x52}},
    {"Del", "\x1B[3~", {0, 0x53}},
    {"Alt+a",
     "\x1B"
     "a",
     {0, 0x1E}},
    {"Alt+Shift+z", "\x1BZ", {0, 0x2C}},
    {"Alt+1",
     "\x1B"
     "1",
     {0, 0x78}},
    {"Alt+0",
     "\x1B"
     "0",
     {0, 0x81}},
    {"Alt+O, nothing after it", "\x1BO", {0, 0x18}},
    {"Shift+Tab", "\x1B[Z", {0, 0x0F}},
    {"Shift+F1", "\x1B[1;2P", {0, 0x54}},
    {"Ctrl+F5", "\x1B[15;5~", {0, 0x62}},
    {"Alt+F12", "\x1B[24;3~", {0, 0x8C}},
    {"Ctrl+Left", "\x1B[1;5D", {0, 0x73}},
    {"Alt+Up", "\x1B[1;3A", {0, 0x98}},
    {"Shift+Up is Up", "\x1B[1;2A", {0, 0x48}},
    {"Ctrl+Home rxvt", "\x1B[7^", {0, 0x77}},
    {"Shift+F1 old xterm", "\x1BO2P", {0, 0x54}},
    {"keypad Enter", "\x1BOM", {13}},
    {"keypad 5", "\x1BOu", {'5'}},
};

TEST(KeyDecoder, GivesThePcCodesOfEachKeystroke) {
    for (const Case& c : keystrokes) EXPECT_EQ(decode(c.bytes), c.codes) << c.name;
}

// Over a slow line a sequence can come a byte per read: still one key, and nothing before
// its last byte.
TEST(KeyDecoder, SequenceSplitOverReadsIsStillOneKey) {
    for (const Case& c : keystrokes) {
        if (c.bytes == "\x1B" || c.bytes == "\x1BO") continue;  // complete only by the wait
        KeyDecoder d;
        for (size_t i = 0; i + 1 < c.bytes.size(); ++i) {
            d.push(static_cast<uint8_t>(c.bytes[i]));
            EXPECT_FALSE(d.has_code()) << c.name << " after byte " << i;
            EXPECT_TRUE(d.need_more()) << c.name << " after byte " << i;
        }
        d.push(static_cast<uint8_t>(c.bytes.back()));
        EXPECT_FALSE(d.need_more()) << c.name;
        Codes out;
        while (d.has_code()) out.push_back(d.take_code());
        EXPECT_EQ(out, c.codes) << c.name;
    }
}

TEST(KeyDecoder, LoneEscIsTheEscKeyOnlyOnceTheWaitRanOut) {
    KeyDecoder d;
    d.push(0x1B);
    EXPECT_FALSE(d.has_code());
    EXPECT_TRUE(d.need_more());
    d.expire();
    ASSERT_TRUE(d.has_code());
    EXPECT_EQ(d.take_code(), 27);
    EXPECT_FALSE(d.need_more());
}

TEST(KeyDecoder, TwoCodeKeyLeavesItsScanCodeWaiting) {
    KeyDecoder d;
    d.push(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("\x1BOP"), 3));
    EXPECT_EQ(d.take_code(), 0);
    ASSERT_TRUE(d.has_code());
    EXPECT_EQ(d.take_code(), 0x3B);
    EXPECT_FALSE(d.has_code());
}

// Several keys in one read, as typed ahead or pasted, come out in their order.
TEST(KeyDecoder, KeysInOneReadComeInOrder) {
    const struct {
        const char* name;
        std::string bytes;
        Codes codes;
    } cases[] = {
        {"ESC pressed twice", "\x1B\x1B", {27, 27}},
        {"ESC then a sequence", "\x1B\x1B[A", {27, 0, 0x48}},
        {"ESC then an umlaut", "\x1B\xC3\xA4", {27, 0x84}},
        {"ESC then Ctrl-A", "\x1B\x01", {27, 1}},
        {"letters around F2", "a\x1BOQz", {'a', 0, 0x3C, 'z'}},
        {"Home End Esc", "\x1B[1~\x1B[4~\x1B", {0, 0x47, 0, 0x4F, 27}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.codes) << c.name;
}

// A sequence that names no PC key is dropped whole: none of its bytes leaks as a key, and the
// key after it is read as usual.
TEST(KeyDecoder, UnknownSequencesAreDroppedWhole) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"unknown tilde number", "\x1B[99~"},
        {"F13", "\x1B[25~"},
        {"device attributes reply", "\x1B[?1;2c"},
        {"bracketed paste start", "\x1B[200~"},
        {"late cursor report", "\x1B[12;40R"},
        {"focus in", "\x1B[I"},
        {"kitty key report", "\x1B[97;5u"},
        {"sub-parameters", "\x1B[1:2A"},
        {"intermediate byte", "\x1B[1 q"},
        {"three parameters", "\x1B[1;2;3~"},
        {"linux console F6 form", "\x1B[[F"},
        {"unknown SS3", "\x1BOz"},
        {"Alt with punctuation", "\x1B;"},
        {"parameters past the buffer", "\x1B[" + std::string(200, '1') + "~"},
        {"euro sign, not in the code page", "\xE2\x82\xAC"},
        {"stray continuation byte", "\x80"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong A", "\xC1\x81"},
        {"surrogate", "\xED\xA0\x80"},
        {"unfinished UTF-8", "\xE2\x82"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.bytes + "x"), Codes{'x'}) << c.name;
        EXPECT_EQ(decode(c.bytes), Codes{}) << c.name << " at the end";
    }
    // Cut off by the wait, with no byte after it to end it.
    EXPECT_EQ(decode("\x1B[1;5"), Codes{});
    EXPECT_EQ(decode("\x1B["), Codes{});
}

// A control byte inside a sequence means it was cut off: the byte is a key of its own.
TEST(KeyDecoder, SequenceCutOffByAControlByteGivesThatKey) {
    EXPECT_EQ(decode("\x1B[1\r"), Codes{13});
    EXPECT_EQ(decode("\x1B[1;\x1B[B"), (Codes{0, 0x50}));
    EXPECT_EQ(decode("\xC3\r"), Codes{13});
}

}  // namespace

namespace {

// Like the PC's keyboard buffer, 15 keystrokes wait at most; what comes on top is lost until a
// key is taken. A two-code key is one keystroke.
TEST(KeyDecoder, HoldsFifteenKeystrokesAndDropsTheRest) {
    KeyDecoder d;
    for (int i = 0; i < 14; ++i) d.push('a');
    d.push(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("\033OP"), 3));  // F1
    d.push('b');
    d.push(27);
    d.expire();
    std::vector<uint8_t> codes;
    while (d.has_code()) codes.push_back(d.take_code());
    std::vector<uint8_t> expected(14, 'a');
    expected.push_back(0);
    expected.push_back(0x3B);
    EXPECT_EQ(codes, expected);
    // Once taken, room again.
    d.push('c');
    ASSERT_TRUE(d.has_code());
    EXPECT_EQ(d.take_code(), 'c');
}

}  // namespace
