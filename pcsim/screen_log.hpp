#pragma once
// --screen-log: what the screen showed, row by row, watched from outside the program. A row is
// logged once its text, apart from the running seconds count in columns 7 and 8, has changed
// and then stood for 10 ms of virtual time; a text that flickers for less is no display.
#include <array>
#include <iosfwd>
#include <string>

#include "pc/text_screen.hpp"
#include "platform/sim/sim_pc.hpp"

class ScreenLog {
  public:
    // Writes to out as the run goes; keeps whatever the PC's screen callback did before.
    void attach(SimPc& pc, std::ostream& out);
    // The changes still waiting for their 10 ms, judged at the end of the run.
    void finish(const SimPc& pc);

  private:
    struct Row {
        std::string logged;  // the text last logged, with the count masked
        bool pending = false;
        VirtualTime changed_at = 0;
        std::string text;  // as it stood at the change
        std::string masked;
    };
    void on_screen(const SimPc& pc);
    void emit(uint8_t row, Row& r);
    void emit_settled(VirtualTime now);  // every row pending since 10 ms before now
    std::ostream* out_ = nullptr;
    std::array<Row, TextScreen::rows + 1> rows_{};
};
