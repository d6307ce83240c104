#include "sim_run.hpp"

SimOutcome run_on_sim(SimPc& pc, const std::function<void()>& program) {
    set_sim_pc(&pc);
    SimOutcome outcome;
    try {
        program();
        // A program that returns instead of calling program_exit ends with 0, as DOS would.
        outcome = {SimOutcome::exited, 0};
    } catch (const SimProgramExit& e) {
        outcome = {SimOutcome::exited, e.code};
    } catch (const SimRunEnded& e) {
        outcome.kind =
            e.reason == SimRunEnded::time_limit ? SimOutcome::time_limit : SimOutcome::no_more_keys;
    }
    set_sim_pc(nullptr);
    return outcome;
}
