#include "terminal/key_decoder.hpp"

#include <optional>

#include "pc/pc_keys.hpp"
#include "textkit/cp437.hpp"

namespace {

// The xterm modifier parameter is 1 + a bit set: 1 Shift, 2 Alt, 4 Ctrl, 8 Meta. The PC has one
// code per key and modifier; Alt wins over Ctrl, Ctrl over Shift.
uint8_t with_modifier(const PcKey& key, int modifier) {
    const int bits = modifier > 1 ? modifier - 1 : 0;
    if (bits & (2 | 8)) return key.alt;
    if (bits & 4) return key.ctrl;
    if (bits & 1) return key.shift;
    return key.plain;
}

// The key of a "~" sequence (VT220 numbering, as xterm, tmux, the Linux console and rxvt use it).
const PcKey* tilde_key(int number) {
    switch (number) {
        case 1:  // tmux and screen send Home as "Find"
        case 7:  // rxvt
            return &key_home;
        case 2:
            return &key_insert;
        case 3:
            return &key_delete;
        case 4:  // tmux and screen send End as "Select"
        case 8:  // rxvt
            return &key_end;
        case 5:
            return &key_page_up;
        case 6:
            return &key_page_down;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return &function_keys[number - 11];
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return &function_keys[number - 12];
        case 23:
        case 24:
            return &function_keys[number - 13];
        default:
            return nullptr;
    }
}

// The key of a letter-final sequence, the same in CSI and SS3 form.
const PcKey* letter_key(uint8_t final_byte) {
    switch (final_byte) {
        case 'A':
            return &key_up;
        case 'B':
            return &key_down;
        case 'C':
            return &key_right;
        case 'D':
            return &key_left;
        case 'H':
            return &key_home;
        case 'F':
            return &key_end;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return &function_keys[final_byte - 'P'];
        default:
            return nullptr;
    }
}

// Numeric parameters separated by ';'; an empty one is absent (-1). Anything else (private
// markers, sub-parameters) is a form no key uses.
struct Params {
    int count = 0;
    int value[3] = {-1, -1, -1};
};

std::optional<Params> parse_params(const uint8_t* bytes, size_t length) {
    Params p;
    if (length == 0) return p;
    p.count = 1;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (b == ';') {
            if (p.count == 3) return std::nullopt;
            ++p.count;
        } else if (b >= '0' && b <= '9') {
            int& v = p.value[p.count - 1];
            v = v < 0 ? 0 : v;
            if (v < 10000) v = v * 10 + (b - '0');
        } else {
            return std::nullopt;
        }
    }
    return p;
}

bool is_final(uint8_t b) {
    return b >= 0x40 && b <= 0x7E;
}
bool is_param(uint8_t b) {
    return b >= 0x30 && b <= 0x3F;
}
bool is_intermediate(uint8_t b) {
    return b >= 0x20 && b <= 0x2F;
}

}  // namespace

uint8_t KeyDecoder::take_code() {
    const uint8_t c = codes_.front();
    codes_.pop_front();
    if (ends_key_.front()) --keys_;
    ends_key_.pop_front();
    return c;
}

void KeyDecoder::reset() {
    state_ = State::ground;
    utf8_.reset();
    param_length_ = 0;
    overflow_ = false;
    intermediate_ = false;
}

void KeyDecoder::push(uint8_t byte) {
    switch (state_) {
        case State::ground:
            ground(byte);
            break;
        case State::escape:
            escape(byte);
            break;
        case State::csi:
        case State::csi_linux:
        case State::ss3:
            sequence(byte);
            break;
        case State::utf8:
            utf8(byte);
            break;
    }
}

void KeyDecoder::expire() {
    if (state_ == State::escape) {
        emit(key_escape);
    } else if (state_ == State::ss3 && param_length_ == 0 && !intermediate_) {
        // ESC O is also what Alt+Shift+O sends; with nothing after it, that is what it was.
        emit_scan(scan_alt_o);
    }
    reset();
}

void KeyDecoder::ground(uint8_t byte) {
    if (byte == 0x1B) {
        state_ = State::escape;
    } else if (byte == 0x7F) {
        emit(8);  // the terminal's Backspace; the PC's gives BS
    } else if (byte == 0x00) {
        emit_scan(scan_ctrl_at);
    } else if (byte < 0x80) {
        emit(byte);  // characters, Enter (CR), Tab, Ctrl+letter
    } else {
        // A byte that cannot begin a character is dropped.
        if (utf8_.push(byte) == Utf8Reader::Step::more) state_ = State::utf8;
    }
}

void KeyDecoder::escape(uint8_t byte) {
    reset();
    if (byte == '[') {
        state_ = State::csi;
    } else if (byte == 'O') {
        state_ = State::ss3;
    } else if (byte == 0x1B) {
        // ESC twice: the first was a key of its own; the second may still begin a sequence.
        emit(key_escape);
        state_ = State::escape;
    } else if ((byte | 0x20) >= 'a' && (byte | 0x20) <= 'z') {
        emit_scan(letter_scan[(byte | 0x20) - 'a']);
    } else if (byte >= '1' && byte <= '9') {
        emit_scan(static_cast<uint8_t>(0x78 + (byte - '1')));
    } else if (byte == '0') {
        emit_scan(0x81);
    } else if (byte == '-') {
        emit_scan(0x82);
    } else if (byte == '=') {
        emit_scan(0x83);
    } else if (byte == 0x7F || byte == 0x08) {
        emit_scan(scan_alt_backspace);
    } else if (byte == '\r') {
        emit_scan(scan_alt_enter);
    } else if (byte == '\t') {
        emit_scan(scan_alt_tab);
    } else if (byte >= 0x20 && byte < 0x7F) {
        // Alt with a punctuation key: the PC's standard keyboard service has no code for it.
    } else {
        // A control or non-ASCII byte after ESC: ESC was pressed alone, then this key.
        emit(key_escape);
        ground(byte);
    }
}

void KeyDecoder::sequence(uint8_t byte) {
    if (state_ == State::csi && byte == '[' && param_length_ == 0 && !intermediate_) {
        state_ = State::csi_linux;  // the Linux console's F1-F5: ESC [ [ A .. ESC [ [ E
        return;
    }
    if (state_ == State::csi_linux) {
        if (is_final(byte)) {
            if (byte >= 'A' && byte <= 'E') emit_scan(function_keys[byte - 'A'].plain);
            reset();
            return;
        }
    } else if (is_param(byte) && !intermediate_) {
        if (param_length_ < max_params) {
            params_[param_length_++] = byte;
        } else {
            overflow_ = true;
        }
        return;
    } else if (state_ == State::csi && (is_final(byte) || byte == '$')) {
        // rxvt ends a Shift-modified key with '$', where ECMA-48 has an intermediate byte.
        finish_csi(byte);
        reset();
        return;
    } else if (state_ == State::ss3 && is_final(byte)) {
        finish_ss3(byte);
        reset();
        return;
    } else if (is_intermediate(byte)) {
        intermediate_ = true;
        return;
    }
    // A control or non-ASCII byte inside a sequence: the sequence was cut off. It is dropped,
    // and the byte is read afresh (ESC begins a new sequence).
    reset();
    ground(byte);
}

void KeyDecoder::finish_csi(uint8_t final_byte) {
    if (overflow_ || intermediate_) return;
    const std::optional<Params> p = parse_params(params_, param_length_);
    if (!p || p->count > 2) return;
    const int first = p->value[0];
    const int second = p->value[1];

    if (final_byte == '~' || final_byte == '^' || final_byte == '$' || final_byte == '@') {
        const PcKey* key = tilde_key(first);
        if (key == nullptr) return;
        int modifier = second;
        if (final_byte != '~') {
            if (second >= 0) return;
            modifier = final_byte == '^' ? 5 : final_byte == '$' ? 2 : 6;
        }
        emit_scan(with_modifier(*key, modifier));
        return;
    }
    // Letter finals take no parameters, or 1 and xterm's modifier. This also keeps a late
    // cursor position report (ESC [ row ; column R) from passing for F3.
    if (p->count > 0 && first != 1) return;
    if (final_byte == 'Z') {
        emit_scan(scan_shift_tab);
        return;
    }
    if (const PcKey* key = letter_key(final_byte)) emit_scan(with_modifier(*key, second));
}

void KeyDecoder::finish_ss3(uint8_t final_byte) {
    if (overflow_ || intermediate_) return;
    const std::optional<Params> p = parse_params(params_, param_length_);
    if (!p || p->count > 2) return;
    // Old xterms put the modifier alone after ESC O; newer ones write 1;m as in CSI.
    int modifier = p->count == 2 ? p->value[1] : p->value[0];
    if (p->count == 2 && p->value[0] != 1) return;
    if (const PcKey* key = letter_key(final_byte)) {
        emit_scan(with_modifier(*key, modifier));
        return;
    }
    // The numeric keypad in application mode gives its characters.
    if (final_byte == 'M') {
        emit('\r');
    } else if (final_byte == 'X') {
        emit('=');
    } else if (final_byte >= 'j' && final_byte <= 'y') {
        emit(static_cast<uint8_t>("*+,-./0123456789"[final_byte - 'j']));
    }
}

void KeyDecoder::utf8(uint8_t byte) {
    switch (utf8_.push(byte)) {
        case Utf8Reader::Step::more:
            return;
        case Utf8Reader::Step::character:
            reset();
            // A character the code page lacks cannot be typed on the PC and is dropped.
            if (const std::optional<uint8_t> c = cp437_from_unicode(utf8_.code_point())) emit(*c);
            return;
        case Utf8Reader::Step::malformed:
            reset();  // dropped, as every malformed run
            return;
        case Utf8Reader::Step::malformed_before:
            // Cut off before its end: the partial character is dropped, the byte read afresh.
            reset();
            ground(byte);
            return;
    }
}
