// --record: the reads become an edge file that the replay reads back as the line was.
#include "platform/linux/line_recorder.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace {

// Feeds timed reads of a line to a recorder, then opens the file it wrote with the replay's
// reader, so that both ends are held to one format. Nanoseconds go in, monotonic and UTC side by
// side; microseconds since the first read come out. That first read gives the starting level, and
// a later read becomes an edge where its level differs from the one before.
TEST(LineRecorder, TheReadsAsAnEdgeListThatReplays) {
    const std::string path = "/tmp/zf-record-" + std::to_string(getpid()) + ".edges";
    Result<std::unique_ptr<LineRecorder>> opened = LineRecorder::open(path);
    ASSERT_TRUE(opened) << opened.refusal();
    LineRecorder* recorder = opened->get();
    const int64_t t0 = 5'000'000'000;  // CLOCK_MONOTONIC of the first read
    // 1,326,155,400 s is 2012-01-10 00:30:00 UTC; the 123,456,000 ns left over become .123456 in
    // the header.
    const int64_t utc = 1'326'155'400'123'456'000;
    // Reads at the poll rate: only the changes are edges.
    const std::pair<int64_t, bool> reads[] = {
        {0, false},           {1'000, false},        {472'372'500, true},    {472'400'000, true},
        {590'075'000, false}, {1'475'080'000, true}, {1'598'766'000, false},
    };
    for (const auto& [at, high] : reads) recorder->read(high, t0 + at, utc + at, "--line /dev/x");
    EXPECT_EQ(recorder->edges(), 4u);
    // The file is read below while the recorder still exists, so what it holds must be written out
    // first.
    ASSERT_TRUE(recorder->flush());

    std::ifstream in(path);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header,
              "# zeitfang --record: the line --line /dev/x as zeitfang read it, from "
              "2012-01-10T00:30:00.123456Z (UTC)");
    // Back to the start: the reader has to get past the # line too.
    in.seekg(0);
    const Result<EdgeList> read = read_edge_list(in, 1.0);
    ASSERT_TRUE(read) << read.refusal();
    const EdgeList& list = *read;
    EXPECT_FALSE(list.initial_level);
    // t0 drops out, and 472,372,500 ns becomes 472,372 us, the half cut off.
    const std::vector<std::pair<VirtualTime, bool>> want = {
        {472'372, true}, {590'075, false}, {1'475'080, true}, {1'598'766, false}};
    ASSERT_EQ(list.edges.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(list.edges[i].at, want[i].first);
        EXPECT_EQ(list.edges[i].level, want[i].second);
    }
    unlink(path.c_str());

    EXPECT_EQ(LineRecorder::open("/nonexistent/dir/x.edges").refusal(),
              "das Verzeichnis gibt es nicht (ENOENT)");
}

}  // namespace
