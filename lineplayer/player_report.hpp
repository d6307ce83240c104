#pragma once
// What the player says after a play: the summary line on standard error (unless --quiet), the
// warning where the command went past the stand-in (always), the --report and --pulses files.
#include <string>
#include <vector>

#include "lineplayer/player_run.hpp"

// "line-player: 12.0 s; 11 Pulse gespielt, 11 gesehen; ... Ende mit 0", with its newline.
std::string summary_line(const PlayOutcome& outcome);
// The figures as "name value" lines.
std::string report_text(const PlayOutcome& outcome);
// p in 0..1 of the values (0 for none): the value at that place in their order.
double percentile(std::vector<double> values, double p);

// Writes all of them; gives the command's exit code, which the player ends with.
int report_play(const PlayOutcome& outcome, const PlayerOptions& options);
