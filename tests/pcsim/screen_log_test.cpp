// --screen-log: a row is logged once its text, the seconds count aside, has stood for 10 ms.
#include "pcsim/screen_log.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "harness.hpp"
#include "platform/platform.hpp"

namespace {

TEST(ScreenLog, ARowIsLoggedOnceItHasStoodFor10Ms) {
    SimPc pc;
    set_sim_pc(&pc);
    std::ostringstream out;
    ScreenLog log;
    log.attach(pc, out);
    console_goto(1, 5);
    console_write(BoundedText("12:03:00 Uhr MEZ"));
    // The seconds count alone changes nothing that is logged.
    pc.advance_to(seconds(1));
    console_goto(7, 5);
    console_write(BoundedText("01"));
    // A text that is gone again within 10 ms was never shown.
    pc.advance_to(seconds(2));
    console_goto(1, 7);
    console_write(BoundedText("flicker"));
    pc.advance_to(seconds(2.005));
    console_goto(1, 7);
    console_clear_eol();
    // Code page 437 comes out as UTF-8.
    pc.advance_to(seconds(3));
    console_goto(1, 8);
    console_write(BoundedText("M\x84rz"));
    pc.advance_to(seconds(3.02));
    log.finish(pc);
    EXPECT_EQ(out.str(), "0.000 5 12:03:00 Uhr MEZ\n3.000 8 M\xC3\xA4rz\n");
    set_sim_pc(nullptr);
}

}  // namespace
