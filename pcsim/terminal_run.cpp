#include "pcsim/terminal_run.hpp"

#include <chrono>

#include "platform/linux/terminal.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// How often the terminal is looked at in virtual time, so that a key is never long unseen.
constexpr VirtualTime look_every = 10'000;

}  // namespace

bool run_on_terminal(PcsimRun& sim, void (*program)(), double speed, SimOutcome& outcome,
                     int& exit_signal, std::string& refusal) {
    if (auto why = terminal_refusal("pcsim")) {
        refusal = *why;
        return false;
    }
    TerminalStart start = terminal_take("pcsim");
    terminal_defer_exit_signals();
    TerminalConsole console(start.window);
    TerminalKeyboard keyboard(std::move(start.typeahead));
    SimPc& pc = sim.pc;
    pc.wait_for_keys = true;
    pc.max_skip = look_every;

    const Clock::time_point real_start = Clock::now();
    const VirtualTime virtual_start = pc.now();
    Clock::time_point last_render = real_start;
    auto take_keys = [&] {
        while (keyboard.key_waiting()) {
            const uint8_t code = keyboard.take_code();
            if (code == 0) {
                pc.type_now({0, keyboard.take_code()});
            } else {
                pc.type_now({code});
            }
        }
    };
    pc.on_screen_change = [&, previous = pc.on_screen_change](SimPc& p) {
        if (previous) previous(p);
        if (speed > 0) console.render(p.screen);
    };
    pc.on_advance = [&](SimPc& p) {
        // Ctrl-C or a kill: the run ends here, and what it gathered is still written.
        if (terminal_exit_signal() != 0) throw SimRunEnded{SimRunEnded::time_limit};
        const Clock::time_point now = Clock::now();
        if (speed > 0) {
            const auto real_us =
                std::chrono::duration_cast<std::chrono::microseconds>(now - real_start).count();
            const auto target = virtual_start + static_cast<VirtualTime>(real_us * speed);
            if (p.now() > target) {
                // Ahead of real time: wait, but wake for a key.
                const auto ahead_ms = static_cast<int>((p.now() - target) / speed / 1000);
                if (ahead_ms > 0) keyboard.wait(ahead_ms);
            } else if (speed <= 1) {
                // Behind it: the host was busy, and that much time has passed for the PC too.
                // Faster than real time a late wake-up of the host would be magnified into
                // lost pulses, so there the PC keeps its own time.
                p.slip_to(target);
            }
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
    pc.on_advance = nullptr;
    pc.on_screen_change = nullptr;
    terminal_restore();
    return true;
}
