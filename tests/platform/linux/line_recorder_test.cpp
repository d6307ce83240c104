// --record: the reads become an edge file that the replay reads back as the line was; a restart
// goes on in the same file, a full file turns over to its older one, and nothing but a regular
// file of zeitfang's own is ever written.
#include "platform/linux/line_recorder.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

struct Folder {
    std::string path = "/tmp/zf-record-" + std::to_string(getpid());
    Folder() {
        fs::remove_all(path);
        fs::create_directory(path);
    }
    ~Folder() { fs::remove_all(path); }
};

std::string file_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

EdgeList replayed(const std::string& path) {
    std::ifstream in(path);
    Result<EdgeList> read = read_edge_list(in, 1.0);
    EXPECT_TRUE(read) << path << ": " << read.refusal() << "\n" << file_text(path);
    return read ? *read : EdgeList{};
}

const int64_t t0 = 5'000'000'000;  // CLOCK_MONOTONIC of the start
const int64_t utc0 = 1'326'155'400'123'456'000;

TEST(LineRecorder, TheReadsAsAnEdgeListThatReplays) {
    Folder dir;
    const std::string path = dir.path + "/line.edges";
    Result<std::unique_ptr<LineRecorder>> opened =
        LineRecorder::open(path, "--line /dev/x", t0, utc0);
    ASSERT_TRUE(opened) << opened.refusal();
    // The header is on file at once: a run killed before its first read leaves it.
    EXPECT_EQ(file_text(path),
              "# zeitfang --record: the line --line /dev/x as zeitfang read it, from "
              "2012-01-10T00:30:00.123456Z (UTC)\n"
              "# Columns: seconds since the start of the run, level after the edge (1 = high).\n");
    LineRecorder* recorder = opened->get();
    // Reads at the poll rate: only the changes are edges.
    const std::pair<int64_t, bool> reads[] = {
        {0, false},           {1'000, false},        {472'372'500, true},    {472'400'000, true},
        {590'075'000, false}, {1'475'080'000, true}, {1'598'766'000, false},
    };
    for (const auto& [at, high] : reads) recorder->read(high, t0 + at, utc0 + at);
    EXPECT_EQ(recorder->edges(), 4u);
    ASSERT_TRUE(recorder->flush());
    const EdgeList list = replayed(path);
    EXPECT_FALSE(list.initial_level);
    const std::vector<std::pair<VirtualTime, bool>> want = {
        {472'372, true}, {590'075, false}, {1'475'080, true}, {1'598'766, false}};
    ASSERT_EQ(list.edges.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list.edges[i].at, want[i].first);
        EXPECT_EQ(list.edges[i].level, want[i].second);
    }
    EXPECT_EQ(LineRecorder::open("/nonexistent/dir/x.edges", "s", t0, utc0).refusal(),
              "das Verzeichnis gibt es nicht (ENOENT)");
}

// A restart (the watchdog's, say) keeps the last run's recording: the new run follows a mark,
// its times as far on as the system time says, and the whole file still replays. A last line
// cut short by a kill is cut off first.
TEST(LineRecorder, ARestartGoesOnInTheSameFile) {
    Folder dir;
    const std::string path = dir.path + "/line.edges";
    {
        auto r = LineRecorder::open(path, "--line /dev/x", t0, utc0);
        ASSERT_TRUE(r) << r.refusal();
        (*r)->read(false, t0, utc0);
        (*r)->read(true, t0 + 2'000'000'000, utc0 + 2'000'000'000);
        ASSERT_TRUE((*r)->flush());
    }
    const std::string before = file_text(path);
    std::ofstream(path, std::ios::app) << "3.1";  // a line cut short
    const int64_t later = 60'000'000'000;         // a minute after the first start
    {
        auto r = LineRecorder::open(path, "--line /dev/x", t0 + 7, utc0 + later);
        ASSERT_TRUE(r) << r.refusal();
        (*r)->read(false, t0 + 7, utc0 + later);  // the line found low: an edge at the restart
        (*r)->read(true, t0 + 7 + 500'000'000, utc0 + later + 500'000'000);
        ASSERT_TRUE((*r)->flush());
    }
    const std::string after = file_text(path);
    ASSERT_TRUE(after.starts_with(before)) << after;
    EXPECT_EQ(after.substr(before.size()),
              "# zeitfang --record again after a restart: the line --line /dev/x from "
              "2012-01-10T00:31:00.123456Z (UTC), at 60.000000 s of this file; the line was not "
              "read in between.\n"
              "60.000000 0\n"
              "60.500000 1\n");
    EXPECT_EQ(replayed(path).edges.size(), 3u);
}

// Only a regular file of zeitfang's own: no link followed, nothing else gone on with; refused,
// each is left as it was.
TEST(LineRecorder, NothingButItsOwnRegularFile) {
    Folder dir;
    const std::string target = dir.path + "/target";
    std::ofstream(target) << "precious\n";
    fs::create_symlink(target, dir.path + "/link");
    ASSERT_EQ(mkfifo((dir.path + "/fifo").c_str(), 0600), 0);
    const struct {
        std::string path;
        std::string refusal;
    } cases[] = {
        {dir.path + "/link", "ein symbolischer Verweis; zeitfang folgt ihm nicht"},
        {target, "keine Aufnahme von zeitfang; sie bleibt, wie sie ist"},
        {dir.path + "/fifo", "keine gewöhnliche Datei"},
        {dir.path, "das ist ein Verzeichnis (EISDIR)"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineRecorder::open(c.path, "s", t0, utc0).refusal(), c.refusal) << c.path;
    }
    EXPECT_EQ(file_text(target), "precious\n");
}

// At the limit the file becomes FILE.1 (the one before goes) and a new FILE begins with a header
// and the line's level then; each replays.
TEST(LineRecorder, TurnsOverToOneOlderFileAtItsLimit) {
    Folder dir;
    const std::string path = dir.path + "/line.edges";
    const uint64_t limit = 2000;
    auto r = LineRecorder::open(path, "--line /dev/x", t0, utc0, limit);
    ASSERT_TRUE(r) << r.refusal();
    int64_t at = 0;
    bool high = false;
    int turns = 0;
    std::string older_before;
    for (int i = 0; i < 1000; ++i, at += 100'000'000, high = !high) {
        (*r)->read(high, t0 + at, utc0 + at);
        const std::string older = file_text(record_older_path(path));
        if (older != older_before) ++turns;
        older_before = older;
    }
    ASSERT_TRUE((*r)->flush());
    EXPECT_GE(turns, 3);
    EXPECT_FALSE(fs::exists(path + ".2"));
    for (const std::string& p : {path, record_older_path(path)}) {
        EXPECT_LE(fs::file_size(p), limit + 40) << p;
        EXPECT_TRUE(file_text(p).starts_with("# zeitfang --record: the line --line /dev/x")) << p;
        EXPECT_GT(replayed(p).edges.size(), 10u) << p;
    }
    // The new file starts where the older ended: its first level is the older's last.
    const EdgeList older = replayed(record_older_path(path));
    EXPECT_EQ(replayed(path).initial_level, older.edges.back().level);
}

}  // namespace
