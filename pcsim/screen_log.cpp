#include "pcsim/screen_log.hpp"

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <utility>
#include <vector>

#include "textkit/cp437.hpp"

namespace {

constexpr VirtualTime settle_us = 10'000;

// Columns 7 and 8 hold the seconds count, which changes every second.
std::string masked(std::string text) {
    for (size_t i = 6; i < 8 && i < text.size(); ++i) text[i] = '\0';
    return text;
}

}  // namespace

void ScreenLog::attach(SimPc& pc, std::ostream& out) {
    out_ = &out;
    pc.on_screen_change = [this, previous = std::move(pc.on_screen_change)](SimPc& p) {
        if (previous) previous(p);
        on_screen(p);
    };
}

void ScreenLog::emit(uint8_t row, Row& r) {
    char head[32];
    std::snprintf(head, sizeof head, "%.3f %u ", static_cast<double>(r.changed_at) / 1e6, row);
    *out_ << head;
    for (const char c : r.text) *out_ << cp437_to_utf8(static_cast<uint8_t>(c));
    *out_ << '\n';
    r.logged = r.masked;
    r.pending = false;
}

void ScreenLog::emit_settled(VirtualTime now) {
    // In the order the texts appeared: all rows that settled by now changed before any row that
    // has yet to settle.
    std::vector<uint8_t> settled;
    for (uint8_t row = 1; row <= TextScreen::rows; ++row) {
        if (rows_[row].pending && now - rows_[row].changed_at >= settle_us) settled.push_back(row);
    }
    std::stable_sort(settled.begin(), settled.end(), [this](uint8_t a, uint8_t b) {
        return rows_[a].changed_at < rows_[b].changed_at;
    });
    for (const uint8_t row : settled) emit(row, rows_[row]);
}

void ScreenLog::on_screen(const SimPc& pc) {
    const VirtualTime now = pc.now();
    emit_settled(now);
    for (uint8_t row = 1; row <= TextScreen::rows; ++row) {
        Row& r = rows_[row];
        std::string text = pc.screen_row(row);
        std::string m = masked(text);
        if (r.pending && m == r.masked) continue;
        if (!r.pending && m == r.logged) continue;
        if (m == r.logged) {
            r.pending = false;  // back to what was logged before the text could settle
            continue;
        }
        r.pending = true;
        r.changed_at = now;
        r.text = std::move(text);
        r.masked = std::move(m);
    }
}

void ScreenLog::finish(const SimPc& pc) {
    emit_settled(pc.now());
    out_->flush();
}
