/*
 * Keeps the simulated PC in step with the host's steady clock, sleeping when the PC is ahead and
 * moving it forward when it is behind.
 */
#include "pcsim/pacing.hpp"

#include <thread>

void hold_to_real_time(SimPc& pc, const Pacing& pacing, const std::function<void(int)>& wait_ms) {
    using Clock = std::chrono::steady_clock;
    // At speed 2, a virtual time 10 s after the start is due 5 s after the real start.
    const auto real_for = [&](VirtualTime t) {
        return pacing.real_start +
               std::chrono::microseconds(static_cast<int64_t>(
                   static_cast<double>(t - pacing.virtual_start) / pacing.speed));
    };
    const Clock::time_point due = real_for(pc.now());
    Clock::time_point now = Clock::now();
    if (now < due) {
        // The clock is read again each time round, since wait_ms may return early.
        for (auto left = due - now; left >= std::chrono::milliseconds(1);
             left = due - Clock::now()) {
            if (wait_ms) {
                wait_ms(static_cast<int>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(left).count()));
            } else {
                std::this_thread::sleep_until(due);
            }
        }
        std::this_thread::sleep_until(due);
        return;
    }
    if (pacing.speed <= 1) {
        // At speed 0.5, 4 s of real time put the PC 2 s after virtual_start.
        const auto behind_us =
            std::chrono::duration_cast<std::chrono::microseconds>(now - pacing.real_start).count();
        pc.slip_to(pacing.virtual_start +
                   static_cast<VirtualTime>(static_cast<double>(behind_us) * pacing.speed));
    }
}
