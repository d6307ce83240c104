#pragma once
// /FILTER's quality rows: what the receiver knows of the signal, in four rows under the date
// line, redrawn each second. German, code page 437, at most 79 columns (the 80th would move the
// cursor on). Columns 7-8 of every row hold text that never changes, as the seconds count of
// the time line is there and a screen log passes over those columns; no row begins like a
// time line ("HH:MM:").
#include <array>

#include "textkit/bounded_text.hpp"
#include "timesignal/reception/reception.hpp"

constexpr int quality_row_count = 4;
// The rows begin this far below the time line (the date line and a blank row between).
constexpr int quality_rows_below_time_line = 3;

std::array<BoundedText, quality_row_count> quality_rows(const ReceptionQuality& q,
                                                        bool line_inverted);
// The number of the last 60 seconds whose pulse was read surely (the minute mark's second
// counts where the mark is expected).
int quality_sure_seconds(const ReceptionQuality& q);
