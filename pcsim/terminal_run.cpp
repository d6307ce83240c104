/*
 * Runs the simulated PC with its screen and keyboard joined to a real terminal. Once the terminal
 * is taken, two callbacks do the work while run_on_sim runs the program: one draws on a screen
 * change, the other, as virtual time advances, checks for an exit signal, paces the run and passes
 * keys on. Afterwards the callbacks are removed and the terminal is restored.
 */
#include "pcsim/terminal_run.hpp"

#include <chrono>

#include "pcsim/pacing.hpp"
#include "terminal/terminal.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// How often the terminal is looked at in virtual time, so that a key is never long unseen.
constexpr VirtualTime look_every = 10'000;

}  // namespace

Result<void> run_on_terminal(PcsimRun& sim, const std::function<void()>& program, double speed,
                             std::chrono::steady_clock::time_point real_start, SimOutcome& outcome,
                             int& exit_signal) {
    if (Result<void> usable = terminal_usable("pcsim"); !usable) return usable;
    TerminalStart start = terminal_take("pcsim");
    terminal_defer_exit_signals();
    TerminalConsole console(start.window);
    TerminalKeyboard keyboard(std::move(start.typeahead));
    SimPc& pc = sim.pc;
    pc.wait_for_keys = true;
    pc.max_skip = look_every;

    const Pacing pacing{speed, pc.now(), real_start};
    Clock::time_point last_render = Clock::now();
    auto take_keys = [&] {
        while (keyboard.key_waiting()) {
            const uint8_t code = keyboard.take_code();
            if (code == 0) {
                // An extended key comes as 0 and a second code; both go to type_now in one call.
                pc.type_now({0, keyboard.take_code()});
            } else {
                pc.type_now({code});
            }
        }
    };
    pc.on_screen_change = [&, previous = pc.on_screen_change](SimPc& p) {
        if (previous) previous(p);
        // At speed 0 drawing is left to on_advance, which does it at most about every 40 ms of
        // host time.
        if (speed > 0) console.render(p.screen);
    };
    pc.on_advance = [&](SimPc& p) {
        // Ctrl-C or a kill: the run ends here, and what it gathered is still written.
        if (terminal_exit_signal() != 0) throw SimRunEnded{SimRunEnded::time_limit};
        const Clock::time_point now = Clock::now();
        if (speed > 0) {
            hold_to_real_time(p, pacing, [&](int ms) { keyboard.wait(ms); });
        } else if (now - last_render > std::chrono::milliseconds(40)) {
            console.render(p.screen);
            last_render = now;
        }
        console.resume_if_needed();
        take_keys();
    };
    console.render(pc.screen);
    outcome = run_on_sim(pc, program);
    exit_signal = terminal_exit_signal();
    console.render(pc.screen);
    // Both callbacks refer to locals of this function, so they must be gone before it returns.
    pc.on_advance = nullptr;
    pc.on_screen_change = nullptr;
    terminal_restore();
    return {};
}
