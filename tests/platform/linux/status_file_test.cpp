// The status file: its text leaves out what is not known, quotes its labels, and replaces the
// file whole or not at all.
#include "platform/linux/status_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

namespace {

// Checks the text made from a set of status figures, and the way such a text gets into its file.
// The text is searched for whole lines, first with hardly a figure set and then with a copy that
// has many more. The file is written in a fresh directory, where its content, its mode and the
// number of entries beside it are examined. Reading a file that cannot be opened gives an empty
// string, just as an empty file does, so the expected contents are not empty.
std::string read_all(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(PrometheusText, WhatIsNotKnownIsLeftOut) {
    StatusFigures plain;  // the plain receiver, no output, nothing shown yet
    plain.started_at = 1798158729.5;
    const std::string text = prometheus_text(plain);
    EXPECT_NE(text.find("\nzeitfang_minute_shown_total 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("zeitfang_start_time_seconds 1798158729.5\n"), std::string::npos);
    for (const char* absent :
         {"lock_held", "seconds_sure", "phase_spread", "spikes", "last_minute", "not_shown",
          "samples_", "pulse_length", "lock_state", "margin", "inverted"}) {
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;
    }

    StatusFigures filter = plain;
    filter.lock_held = true;
    filter.seconds_sure_last_minute = 58;
    filter.phase_spread_ms = 2.5;
    filter.last_minute_utc_s = 1326155400;
    filter.outputs = {{"/run/a \"b\"\\c", 120, 3}, {"SHM 2", 7, 0}};
    filter.zero_pulse_ms = 102.5;
    filter.one_pulse_ms = 197;
    filter.spikes_last_minute = 4;
    filter.lock_state = "minute";
    filter.decision_margin = 13.5;
    filter.line_inverted = true;
    const std::string full = prometheus_text(filter);
    // A family's lines are one string each (std::string joins them), so each is found whole.
    for (const std::string& line : std::initializer_list<std::string>{
             "# TYPE zeitfang_lock_held gauge\nzeitfang_lock_held 1\n",
             "zeitfang_seconds_sure 58\n",
             "zeitfang_phase_spread_seconds 0.0025000000000000001\n",
             "zeitfang_last_minute_shown_timestamp_seconds 1326155400\n",
             "zeitfang_samples_sent_total{output=\"/run/a \\\"b\\\"\\\\c\"} 120\n",
             "zeitfang_samples_lost_total{output=\"/run/a \\\"b\\\"\\\\c\"} 3\n",
             std::string("zeitfang_pulse_length_seconds{bit=\"0\"} 0.10249999999999999\n") +
                 "zeitfang_pulse_length_seconds{bit=\"1\"} 0.19700000000000001\n",
             "zeitfang_spikes_last_minute 4\n",
             std::string("# TYPE zeitfang_lock_state gauge\n") +
                 "zeitfang_lock_state{state=\"searching\"} 0\n" +
                 "zeitfang_lock_state{state=\"phase\"} 0\n" +
                 "zeitfang_lock_state{state=\"minute\"} 1\n" +
                 "zeitfang_lock_state{state=\"time\"} 0\n",
             "zeitfang_decision_margin 13.5\n",
             "zeitfang_line_inverted 1\n",
         }) {
        EXPECT_NE(full.find(line), std::string::npos) << line << "\n" << full;
    }
    // Both outputs' samples one after the other, under one HELP and one TYPE line before them.
    EXPECT_NE(
        full.find(std::string("} 120\n") + "zeitfang_samples_sent_total{output=\"SHM 2\"} 7\n"),
        std::string::npos);
    EXPECT_EQ(full.find("# TYPE zeitfang_samples_sent_total counter\n"),
              full.find("zeitfang_samples_sent_total{") -
                  std::string("# TYPE zeitfang_samples_sent_total counter\n").size());
}

// What the receiver told of itself, as the file gives it: nothing of the plain receiver's; of
// /FILTER's, the lock's figures only while it holds one, the margin only with the time known.
TEST(PrometheusText, TheReceiversFiguresAsItToldThem) {
    ReceiverFigures told;
    told.minutes_shown = 3;
    told.spikes_filtered = 9;
    told.minutes_not_shown = 2;
    const auto text_of = [](const ReceiverFigures& r) {
        StatusFigures f;
        add_receiver_figures(r, f);
        return prometheus_text(f);
    };
    EXPECT_EQ(text_of(told), prometheus_text(StatusFigures{}));  // the plain receiver

    told.reception = true;
    told.line_inverted = true;
    told.phase_spread_ms = 2.5;  // left from before the lock was lost
    const std::string searching = text_of(told);
    for (const char* line : {"zeitfang_lock_held 0\n", "zeitfang_spikes_total 9\n",
                             "zeitfang_minute_not_shown_total 2\n", "zeitfang_line_inverted 1\n"}) {
        EXPECT_NE(searching.find(line), std::string::npos) << line << searching;
    }
    for (const char* absent : {"seconds_sure", "phase_spread", "lock_state", "margin"}) {
        EXPECT_EQ(searching.find(absent), std::string::npos) << absent;
    }

    told.lock = LockFigure::minute;
    told.seconds_sure_last_minute = 57;
    told.mean_one_ms = 197;  // no 0-pulse read lately
    told.margin = 4;
    const std::string minute = text_of(told);
    for (const char* line : {"zeitfang_lock_held 1\n", "zeitfang_seconds_sure 57\n",
                             "zeitfang_pulse_length_seconds{bit=\"1\"} 0.19700000000000001\n",
                             "zeitfang_lock_state{state=\"minute\"} 1\n"}) {
        EXPECT_NE(minute.find(line), std::string::npos) << line << minute;
    }
    EXPECT_EQ(minute.find("bit=\"0\""), std::string::npos);
    EXPECT_EQ(minute.find("margin"), std::string::npos);
    told.lock = LockFigure::time;
    EXPECT_NE(text_of(told).find("zeitfang_decision_margin 4\n"), std::string::npos);
}

// Prometheus's own checker (Debian's prometheus package, which tools/setup.sh installs) takes
// the text with every figure there and with none: names, types, units, HELP lines.
TEST(PrometheusText, PromtoolChecksItClean) {
    if (std::system("command -v promtool >/dev/null") != 0) GTEST_SKIP() << "no promtool";
    StatusFigures plain;
    plain.started_at = 1798158729.5;
    StatusFigures full = plain;
    full.minutes_shown = 3;
    full.minutes_not_shown = 2;
    full.last_minute_utc_s = 1326155400;
    full.last_minute_shown_at = 1798161040.25;
    full.lock_held = true;
    full.seconds_sure_last_minute = 58;
    full.phase_spread_ms = 2.5;
    full.spikes = 4;
    full.spikes_last_minute = 1;
    full.zero_pulse_ms = 102.5;
    full.one_pulse_ms = 197;
    full.lock_state = "time";
    full.decision_margin = 13.5;
    full.line_inverted = false;
    full.clock_settings = 1;
    full.outputs = {{"/run/zeitfang/dcf.sock", 120, 3}, {"SHM 2", 7, 0}};
    char dir_template[] = "/tmp/zf-promtool.XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    for (const StatusFigures* f : {&plain, &full}) {
        const std::string path = dir + "/zeitfang.prom";
        std::ofstream(path) << prometheus_text(*f);
        std::string command = "promtool check metrics <" + path;
        command += " 2>" + dir + "/err";
        EXPECT_EQ(std::system(command.c_str()), 0) << read_all(dir + "/err") << prometheus_text(*f);
    }
    std::filesystem::remove_all(dir);
}

TEST(ReplaceFile, WholeOrNotAtAllAndNothingLeftBeside) {
    // mkdtemp writes the name it chose over the X's, so this has to be a writable array.
    char dir_template[] = "/tmp/zf-status.XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const std::string path = dir + "/zeitfang.prom";
    ASSERT_TRUE(replace_file(path, "a 1\n"));
    // The second call meets an existing file and must replace its text, not add to it.
    ASSERT_TRUE(replace_file(path, "a 2\n"));
    EXPECT_EQ(read_all(path), "a 2\n");
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // the collector runs as another user
    // One entry, the file itself: no temporary file has stayed behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);

    EXPECT_EQ(replace_file(dir + "/none/zeitfang.prom", "x").refusal(),
              "das Verzeichnis gibt es nicht (ENOENT)");
    // The check at the start changes nothing: the file keeps its text, nothing is left beside.
    EXPECT_TRUE(check_writable(path));
    // A file that does not exist yet passes the check, and the entry count below shows that it was
    // not created.
    EXPECT_TRUE(check_writable(dir + "/new.prom"));
    EXPECT_EQ(read_all(path), "a 2\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              1);
    EXPECT_EQ(check_writable(dir + "/none/x").refusal(), "das Verzeichnis gibt es nicht (ENOENT)");
    // Root is not bound by permission bits and would get no refusal here.
    if (geteuid() != 0) {
        // The file itself stays writable for its owner; the refusal comes from the directory,
        // because replacing the file whole needs a new entry there.
        chmod(dir.c_str(), 0555);
        EXPECT_EQ(replace_file(path, "x").refusal(), "keine Berechtigung (EACCES)");
        // Restored before remove_all, which cannot delete entries from a directory without write
        // permission.
        chmod(dir.c_str(), 0755);
        EXPECT_EQ(read_all(path), "a 2\n");
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
