#include "timesignal/filter/quality_rows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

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

// A row made in place: the rows are made every second, so nothing is allocated for them.
class RowText {
  public:
    RowText& operator<<(std::string_view s) {
        for (const char c : s) *this << c;
        return *this;
    }
    RowText& operator<<(char c) {
        if (text_.length < BoundedText::max_length) {
            text_.chars[text_.length++] = static_cast<uint8_t>(c);
        }
        return *this;
    }
    const BoundedText& text() const { return text_; }

  private:
    BoundedText text_;
};

// 10 to the power k, for the widths and decimals the rows use.
double power_of_ten(int k) {
    constexpr std::array<double, 8> up = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7};
    constexpr std::array<double, 4> down = {1, 0.1, 0.01, 0.001};
    return k >= 0 ? up[static_cast<size_t>(k)] : down[static_cast<size_t>(-k)];
}

// A figure in German (decimal comma), right-aligned in `width`; "--" where none is known yet.
// Kept within its width, so that the rows keep their columns. The digits come from an integer,
// rounded as printf rounds; only a value within a hair of halfway between two shown figures
// goes through snprintf, which rounds its exact value.
struct Figure {
    double v;
    int width, decimals;
    bool known = true;
};

RowText& operator<<(RowText& row, const Figure& f) {
    std::array<char, 32> text{};
    const auto width = static_cast<size_t>(f.width);
    const double most =
        power_of_ten(f.width - (f.decimals > 0 ? f.decimals + 1 : 0)) - power_of_ten(-f.decimals);
    const double v = std::clamp(f.v, 0.0, most);
    if (!f.known || !std::isfinite(v)) {
        for (size_t k = 0; k + 2 < width; ++k) row << ' ';
        return row << "--";
    }
    const double scaled = v * power_of_ten(f.decimals);
    const double whole = std::floor(scaled);
    const double part = scaled - whole;
    if (std::fabs(part - 0.5) < 1e-6) {
        std::snprintf(text.data(), text.size(), "%*.*f", f.width, f.decimals, v);
        for (const char c : std::string_view(text.data())) row << (c == '.' ? ',' : c);
        return row;
    }
    auto n = static_cast<int64_t>(whole) + (part > 0.5 ? 1 : 0);
    // Digits from the right: the decimals, the comma, then at least one digit before it.
    size_t at = width;
    for (int k = 0; k < f.decimals; ++k, n /= 10) text[--at] = static_cast<char>('0' + n % 10);
    if (f.decimals > 0) text[--at] = ',';
    do {
        text[--at] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0 && at > 0);
    while (at > 0) text[--at] = ' ';
    return row << std::string_view(text.data(), width);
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
    RowText reg;
    reg << "Sekunden: ";
    for (const SecondClass c : q.last_seconds) reg << cell_of(c);
    reg << ' ' << Figure{static_cast<double>(quality_sure_seconds(q)), 2, 0} << "/60";
    rows[0] = reg.text();

    RowText legend;
    legend << "          " << cell_sure << " sicher  " << cell_doubt << " unsicher  "
           << cell_missing << " fehlt  " << cell_spike << " St" << o_umlaut << "rimpuls  "
           << cell_unread << " ungelesen";
    rows[1] = legend.text();

    const bool locked = q.lock != LockState::searching;
    RowText figures;
    figures << "Streuung: " << plus_minus << Figure{q.phase_spread_ms, 4, 1, locked}
            << " ms   Impulse: 0 =" << Figure{q.mean_zero_ms, 4, 0, q.mean_zero_ms > 0}
            << " ms, 1 =" << Figure{q.mean_one_ms, 4, 0, q.mean_one_ms > 0} << " ms   St"
            << o_umlaut << "rimpulse:" << Figure{q.spikes_a_minute, 4, 0} << "/min";
    rows[2] = figures.text();

    RowText state;
    state << "Zustand:  " << lock_text(q.lock)
          << "   Vorsprung:" << Figure{q.margin, 6, 1, q.lock == LockState::time || q.margin > 0}
          << " (n" << o_umlaut << "tig" << Figure{tune::decision_margin, 4, 1}
          << ")   Leitung: " << (line_inverted ? "invertiert" : "normal");
    rows[3] = state.text();
    return rows;
}
