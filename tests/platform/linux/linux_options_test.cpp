// The Linux-style options in front of the DOS words.
#include "platform/linux/linux_options.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LinuxOptions, TakenOffTheFrontOnly) {
    const struct {
        std::vector<std::string> args;
        std::string sock;
        std::optional<int> shm;
        std::vector<std::string> dos;
    } cases[] = {
        {{}, "", std::nullopt, {}},
        {{"1", "/NOADJUST"}, "", std::nullopt, {"1", "/NOADJUST"}},
        {{"--ntp-sock", "/run/dcf.sock", "1", "/FILTER"},
         "/run/dcf.sock",
         std::nullopt,
         {"1", "/FILTER"}},
        {{"--ntp-shm", "2", "--ntp-sock", "s", "2"}, "s", 2, {"2"}},
        {{"--line", "/dev/ttyS0:DCD", "--ntp-shm", "0", "1"}, "", 0, {"1"}},
        // Either spelling; the value after "=" may hold "=" itself, or begin with "--".
        {{"--ntp-sock=/run/a=b", "--ntp-shm=3", "2"}, "/run/a=b", 3, {"2"}},
        {{"--ntp-sock", "--line", "1"}, "--line", std::nullopt, {"1"}},
        // "--" ends the options: what follows is a DOS word, whatever it looks like.
        {{"--ntp-shm", "1", "--", "--x", "/FILTER"}, "", 1, {"--x", "/FILTER"}},
        {{"--"}, "", std::nullopt, {}},
        // A DOS word is never refused, even where it looks like an option of another kind.
        {{"-x", "-line", "y", "/NOSYNC"}, "", std::nullopt, {"-x", "-line", "y", "/NOSYNC"}},
    };
    for (const auto& c : cases) {
        const Result<LinuxOptions> t = take_linux_options(c.args);
        ASSERT_TRUE(t) << t.refusal();
        EXPECT_EQ(t->ntp_sock, c.sock);
        EXPECT_EQ(t->ntp_shm, c.shm);
        EXPECT_EQ(t->line, c.args.size() > 1 && c.args[0] == "--line" ? c.args[1] : "");
        EXPECT_FALSE(t->help || t->version);
        EXPECT_EQ(t->dos_arguments, c.dos);
    }
}

TEST(LinuxOptions, RefusedWithOneLine) {
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--ntp-sock"}, "--ntp-sock: es fehlt der Wert"},
        {{"--line"}, "--line: es fehlt der Wert"},
        {{"--line", ""}, "--line: die Quelle ist leer"},
        {{"--line", "/dev/parport0", "--line", "/dev/parport1"}, "--line: nur einmal"},
        {{"--ntp-sock", ""}, "--ntp-sock: der Pfad ist leer"},
        {{"--ntp-sock", "a", "--ntp-sock", "b"}, "--ntp-sock: nur einmal"},
        // A second one in either form, a switch too: which one counts is no rule to guess.
        {{"--status=a", "--status", "a"}, "--status: nur einmal"},
        {{"--headless", "--record", "r", "--headless"}, "--headless: nur einmal"},
        {{"--ntp-shm", "x"}, "--ntp-shm: die Einheit muss eine Zahl von 0 bis 255 sein, nicht »x«"},
        {{"--ntp-shm", "256"},
         "--ntp-shm: die Einheit muss eine Zahl von 0 bis 255 sein, nicht »256«"},
        {{"--ntp-shm", "-1"},
         "--ntp-shm: die Einheit muss eine Zahl von 0 bis 255 sein, nicht »-1«"},
        {{"--ntp-shm="}, "--ntp-shm: die Einheit muss eine Zahl von 0 bis 255 sein, nicht »«"},
        {{"--line="}, "--line: die Quelle ist leer"},
        // A mistyped or shortened name, or one of another program, is refused by name: as a
        // DOS word it would select the second port.
        {{"--ntp-scok", "/run/x", "1"}, "unbekannte Option »--ntp-scok«"},
        {{"--lin=/dev/ttyS0:DCD", "1"}, "unbekannte Option »--lin«"},
        {{"--ntp-sock", "s", "--stats", "1"}, "unbekannte Option »--stats«"},
        {{"--help=yes"}, "--help: nimmt keinen Wert"},
        // An option after the DOS words would be ignored with them: the daemon never fed, the
        // clock set after all. Refused by name, whether known or not.
        {{"--line", "L", "1", "/FILTER", "--ntp-sock", "S"},
         "»--ntp-sock« nach dem DOS-Wort »1«: die Optionen stehen vor den DOS-Wörtern"},
        {{"/FILTER", "--ntp-shm=2"},
         "»--ntp-shm« nach dem DOS-Wort »/FILTER«: die Optionen stehen vor den DOS-Wörtern"},
        {{"1", "--help"},
         "»--help« nach dem DOS-Wort »1«: die Optionen stehen vor den DOS-Wörtern"},
        {{"1", "--"}, "»--« nach dem DOS-Wort »1«: die Optionen stehen vor den DOS-Wörtern"},
        // --calibrate reads a log and prints; a word of a run beside it would do nothing.
        {{"--refid", "DCF"}, "--refid: nur mit --calibrate"},
        {{"--calibrate", "r.log", "--refid", "DCF77"},
         "--refid: ein bis vier Zeichen, nicht »DCF77«"},
        {{"--calibrate", "r.log", "--ntp-sock", "s"},
         "--calibrate: steht allein, nur --refid daneben"},
        {{"--calibrate", "r.log", "1", "/FILTER"},
         "--calibrate: steht allein, nur --refid daneben"},
        {{"--calibrate="}, "--calibrate: der Pfad ist leer"},
    };
    for (const auto& c : cases) {
        const Result<LinuxOptions> t = take_linux_options(c.args);
        EXPECT_FALSE(t);
        EXPECT_EQ(t.refusal(), c.error);
    }
}

TEST(LinuxOptions, CalibrateTakesItsFileAndARefid) {
    const Result<LinuxOptions> plain = take_linux_options({"--calibrate", "refclocks.log"});
    ASSERT_TRUE(plain) << plain.refusal();
    EXPECT_EQ(plain->calibrate, "refclocks.log");
    EXPECT_EQ(plain->refid, "");
    const Result<LinuxOptions> named =
        take_linux_options({"--refid=DCFS", "--calibrate", "/var/log/chrony/refclocks.log"});
    ASSERT_TRUE(named) << named.refusal();
    EXPECT_EQ(named->refid, "DCFS");
    EXPECT_EQ(named->calibrate, "/var/log/chrony/refclocks.log");
}

TEST(LinuxOptions, HelpAndVersionAreTakenAmongTheOthers) {
    const Result<LinuxOptions> help =
        take_linux_options({"--line", "/dev/parport0", "--help", "1"});
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->help);
    EXPECT_FALSE(help->version);
    const Result<LinuxOptions> version = take_linux_options({"--version"});
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->version);
    // After "--" it is a DOS word, and asks for nothing.
    const Result<LinuxOptions> late = take_linux_options({"--", "1", "--help"});
    ASSERT_TRUE(late);
    EXPECT_FALSE(late->help);
    EXPECT_TRUE(linux_options_usage().starts_with("Aufruf: zeitfang [OPTION...]"));
}

}  // namespace
