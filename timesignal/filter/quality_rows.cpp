#include "timesignal/filter/quality_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "timesignal/reception/reception_tunables.hpp"

namespace {

// Code page 437: the register's cells and the signs the rows use.
constexpr char cell_sure = '\xDB';     // full block
constexpr char cell_doubt = '\xB1';    // medium shade
constexpr char cell_missing = '\xB0';  // light shade
constexpr char cell_spike = '\xDF';    // upper half block
constexpr char cell_unread = '\xFA';   // middle dot
constexpr const char* plus_minus = "\xF1";
constexpr const char* o_umlaut = "\x94";

char cell_of(SecondClass c) {
    switch (c) {
        case SecondClass::sure:
            return cell_sure;
        case SecondClass::doubt:
            return cell_doubt;
        case SecondClass::missing:
            return cell_missing;
        case SecondClass::spike:
            return cell_spike;
        case SecondClass::unread:
            break;
    }
    return cell_unread;
}

// A figure in German (decimal comma), right-aligned in `width`; "--" where none is known yet.
// Kept within its width, so that the rows keep their columns.
std::string figure(double v, int width, int decimals, bool known = true) {
    char text[32];
    const double most =
        std::pow(10.0, width - (decimals > 0 ? decimals + 1 : 0)) - std::pow(10.0, -decimals);
    v = std::clamp(v, 0.0, most);
    if (!known || !std::isfinite(v)) {
        std::snprintf(text, sizeof text, "%*s", width, "--");
    } else {
        std::snprintf(text, sizeof text, "%*.*f", width, decimals, v);
    }
    std::string s = text;
    for (char& c : s) {
        if (c == '.') c = ',';
    }
    return s;
}

const char* lock_text(LockState s) {
    switch (s) {
        case LockState::phase:
            return "Sekundentakt";
        case LockState::minute:
            return "Minutenmarke";
        case LockState::time:
            return "Zeit bekannt";
        case LockState::searching:
            break;
    }
    return "sucht Takt  ";
}

}  // namespace

int quality_sure_seconds(const ReceptionQuality& q) {
    int n = 0;
    for (const SecondClass c : q.last_seconds) n += c == SecondClass::sure ? 1 : 0;
    return n;
}

std::array<BoundedText, quality_row_count> quality_rows(const ReceptionQuality& q,
                                                        bool line_inverted) {
    std::array<BoundedText, quality_row_count> rows;
    // The register, oldest left: cells in columns 11-70, the count in 72-76.
    std::string reg = "Sekunden: ";
    for (const SecondClass c : q.last_seconds) reg += cell_of(c);
    reg += ' ' + figure(quality_sure_seconds(q), 2, 0) + "/60";
    rows[0] = BoundedText(reg);

    rows[1] = BoundedText(std::string("          ") + cell_sure + " sicher  " + cell_doubt +
                          " unsicher  " + cell_missing + " fehlt  " + cell_spike + " St" +
                          o_umlaut + "rimpuls  " + cell_unread + " ungelesen");

    const bool locked = q.lock != LockState::searching;
    rows[2] = BoundedText("Streuung: " + std::string(plus_minus) +
                          figure(q.phase_spread_ms, 4, 1, locked) +
                          " ms   Impulse: 0 =" + figure(q.mean_zero_ms, 4, 0, q.mean_zero_ms > 0) +
                          " ms, 1 =" + figure(q.mean_one_ms, 4, 0, q.mean_one_ms > 0) + " ms   St" +
                          o_umlaut + "rimpulse:" + figure(q.spikes_a_minute, 4, 0) + "/min");

    rows[3] =
        BoundedText("Zustand:  " + std::string(lock_text(q.lock)) + "   Vorsprung:" +
                    figure(q.margin, 6, 1, q.lock == LockState::time || q.margin > 0) + " (n" +
                    std::string(o_umlaut) + "tig" + figure(tune::decision_margin, 4, 1) +
                    ")   Leitung: " + (line_inverted ? "invertiert" : "normal"));
    return rows;
}
