// Time to the first minute shown, over 60 start moments spread across one minute, against the
// earliest moment at which a receiver can know the time from pulses it has seen: pulses 21-58
// of a minute and the mark after them.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/arguments.hpp"
#include "pcsim/pc_setup.hpp"
#include "pcsim/pcsim_options.hpp"
#include "timesignal/zeitfang.hpp"

namespace {

// Seconds from the start to the first minute the receiver shows.
double first_display(double second_of_minute, const char* args) {
    char start[40];
    std::snprintf(start, sizeof start, "2026-06-01 12:00:%06.3f", second_of_minute);
    const Result<PcsimOptions> parsed = parse_pcsim_options(
        {"--headless", "--start", start, "--until", "400", "zeitfang", "1", args});
    PcsimRun sim;
    if (!set_up_pc(*parsed, 0, sim)) std::abort();
    double shown = -1;
    sim.pc.on_minute_shown = [&shown](SimPc& pc, const MinuteShown&) {
        shown = static_cast<double>(pc.now()) / 1e6;
        throw SimRunEnded{SimRunEnded::time_limit};
    };
    sim.pc.arguments = split_dos_words(std::string("1 ") + args);
    run_on_sim(sim.pc, [&] { zeitfang_program(sim.receiver); });
    return shown;
}

}  // namespace

int main() {
    for (const char* args : {"", "/FILTER"}) {
        double sum = 0, worst = 0, sum_earliest = 0, worst_ratio = 0;
        for (int k = 0; k < 60; ++k) {
            const double x = k + 0.5;  // seconds into the minute at the start
            // Pulse 21 seen: the mark at the end of this minute; else that of the next.
            const double earliest = x < 21 ? 60 - x : 120 - x;
            const double t = first_display(x, args);
            sum += t;
            sum_earliest += earliest;
            worst = std::max(worst, t);
            worst_ratio = std::max(worst_ratio, t / earliest);
        }
        std::printf(
            "zeitfang 1 %-8s mean %.1f s, worst %.1f s; earliest possible: mean %.1f s; "
            "ratio of means %.2f, worst ratio %.2f\n",
            args, sum / 60, worst, sum_earliest / 60, sum / sum_earliest, worst_ratio);
    }
}
