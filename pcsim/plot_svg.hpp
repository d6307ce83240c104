#pragma once
// --plot: a run as one self-contained SVG picture (no script, no font or file from outside): the
// minutes on a time line (shown right, shown wrong, shown, not shown), the clock settings and how
// far each was off, the line's pulses and spikes and the receiver's seconds read surely per
// minute, and histograms of the pulses' lengths and of their rises' phase.
#include <iosfwd>

#include "pcsim/run_stats.hpp"

void write_plot_svg(std::ostream& out, const RunPicture& picture);
