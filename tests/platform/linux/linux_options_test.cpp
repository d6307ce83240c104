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
        // After the first DOS word nothing is an option: the words keep their places.
        {{"1", "--ntp-sock", "x"}, "", std::nullopt, {"1", "--ntp-sock", "x"}},
        // A name that is not one of ours is a DOS word, as it always was.
        {{"--other", "1"}, "", std::nullopt, {"--other", "1"}},
    };
    for (const auto& c : cases) {
        const TakenOptions t = take_linux_options(c.args);
        ASSERT_TRUE(t.options) << t.error;
        EXPECT_EQ(t.options->ntp_sock, c.sock);
        EXPECT_EQ(t.options->ntp_shm, c.shm);
        EXPECT_EQ(t.options->line, c.args.size() > 1 && c.args[0] == "--line" ? c.args[1] : "");
        EXPECT_EQ(t.options->dos_arguments, c.dos);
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
        {{"--ntp-shm", "x"}, "--ntp-shm: die Einheit muss eine Zahl von 0 bis 255 sein, nicht »x«"},
        {{"--ntp-shm", "256"},
         "--ntp-shm: die Einheit muss eine Zahl von 0 bis 255 sein, nicht »256«"},
        {{"--ntp-shm", "-1"},
         "--ntp-shm: die Einheit muss eine Zahl von 0 bis 255 sein, nicht »-1«"},
    };
    for (const auto& c : cases) {
        const TakenOptions t = take_linux_options(c.args);
        EXPECT_FALSE(t.options);
        EXPECT_EQ(t.error, c.error);
    }
}

}  // namespace
