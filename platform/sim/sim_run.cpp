#include "sim_run.hpp"

SimOutcome run_on_sim(SimPc& pc, void (*program)()) {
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

std::vector<BoundedText> split_command_line(const std::string& line) {
    std::vector<BoundedText> words;
    std::string word;
    for (const char ch : line + ' ') {
        if (static_cast<unsigned char>(ch) > ' ') {
            word += ch;
        } else if (!word.empty()) {
            words.emplace_back(word);
            word.clear();
        }
    }
    return words;
}
