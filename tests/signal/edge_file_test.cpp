// Edge lists on file: what a replay accepts, what it refuses (naming the line), and that a
// written list reads back as the same line.
#include "signal/edge_file.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <sstream>
#include <streambuf>
#include <system_error>

namespace {

// The entry at time 0 only sets initial_level, so four entries yield three edges. The comment, the
// blank line and the CR before a newline leave no trace.
TEST(EdgeFile, ReadsCommentsEdgesAndScale) {
    std::istringstream in("# a capture\n0.000000 0\n0.5 1\n0.6 0\r\n\n1.5 1\n");
    const Result<EdgeList> read = read_edge_list(in, 1.0005);
    ASSERT_TRUE(read) << read.refusal();
    const EdgeList& list = *read;
    EXPECT_FALSE(list.initial_level);
    ASSERT_EQ(list.edges.size(), 3u);
    // Times are divided by the scale and held in microseconds: 500,000 / 1.0005 = 499,750.1, kept
    // as 499,750.
    EXPECT_EQ(list.edges[0].at, 499'750);  // 0.5 s / 1.0005
    EXPECT_TRUE(list.edges[0].level);
    EXPECT_FALSE(list.edges[1].level);
}

TEST(EdgeFile, RefusesWhatIsNotAnEdgeListNamingTheLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"# x\n0 0\n1.5\n", "line 3: not two numbers, SECONDS LEVEL"},
        {"0 0\n1.5 1 extra\n", "line 2: not two numbers, SECONDS LEVEL"},
        {"0 0\nabc 1\n", "line 2: not two numbers, SECONDS LEVEL"},
        {"0 0\n2 1\n1 0\n", "line 3: times go backwards"},
        {"-1 0\n", "line 1: times go backwards"},
        {"0 0\n1 2\n", "line 2: the level is neither 0 nor 1"},
        {"# only comments\n", "no edges"},
        {"0 0\n9.3e12 1\n", "line 2: time out of range"},
        {"0 0\n1e308 1\n", "line 2: time out of range"},
        {"0 0\n1e999 1\n", "line 2: time out of range"},
        {"0 0\n1000000001 1\n", "line 2: time out of range"},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.text);
        const Result<EdgeList> read = read_edge_list(in, 1);
        EXPECT_FALSE(read) << c.text;
        EXPECT_EQ(read.refusal(), c.error) << c.text;
    }
}

// Gives its text, then fails as a disk does (EIO), or gives bytes without end (/dev/zero).
class FailingBuffer : public std::streambuf {
  public:
    explicit FailingBuffer(std::string text, bool endless = false)
        : text_(std::move(text)), endless_(endless) {}

  protected:
    // Serves one byte per call, so the stream has to come back for each one and the failure or the
    // endless zeros start right after the text.
    int_type underflow() override {
        if (given_ < text_.size()) {
            chunk_ = text_[given_++];
        } else if (endless_) {
            chunk_ = '0';
        } else {
            // Returning eof would look like a normal end of file; an exception makes the
            // extracting istream set badbit instead.
            throw std::ios_base::failure("read", std::error_code(EIO, std::generic_category()));
        }
        // The get area points at chunk_, which must be a member because the stream reads it after
        // this call has returned.
        setg(&chunk_, &chunk_, &chunk_ + 1);
        return traits_type::to_int_type(chunk_);
    }

  private:
    std::string text_;
    bool endless_;
    size_t given_ = 0;
    char chunk_ = 0;
};

TEST(EdgeFile, AReadErrorOrAnEndlessLineIsNoEndOfTheList) {
    // The last entry lacks only its newline, so a reader that took the error for the end would
    // accept all four lines.
    FailingBuffer eio("0 0\n0.5 1\n0.6 0\n1.5 1");
    std::istream failing(&eio);
    const Result<EdgeList> failed = read_edge_list(failing, 1);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.refusal(),
              "line 4: " + std::error_code(EIO, std::generic_category()).message());

    // Without a limit on the line length, the reader would collect zeros forever.
    FailingBuffer zeros("", true);
    std::istream endless(&zeros);
    const Result<EdgeList> too_long = read_edge_list(endless, 1);
    EXPECT_FALSE(too_long);
    EXPECT_EQ(too_long.refusal(), "line 1: longer than 4096 bytes");
}

TEST(EdgeFile, WrittenListReadsBackAsTheSameLine) {
    // A file holds no negative times, so the pulse from -400 to -300 ms can survive only as the
    // level at 0, which is low again.
    const std::vector<Edge> edges = {{-400'000, true}, {-300'000, false}, {600'000, true},
                                     {700'000, false}, {1'600'000, true}, {9'000'000, false}};
    std::stringstream file;
    write_edge_list(file, false, edges, 2'000'000, "test");
    const Result<EdgeList> read = read_edge_list(file, 1);
    ASSERT_TRUE(read) << read.refusal();
    const EdgeList& back = *read;
    EdgeLine original(false, edges);
    EdgeLine replayed(back.initial_level, back.edges);
    // The 50 ms steps also land on the edges at 600, 700 and 1,600 ms, so the level at the instant
    // of a change must agree too.
    for (VirtualTime t = 0; t <= 2'000'000; t += 50'000) {
        EXPECT_EQ(original.level_at(t), replayed.level_at(t)) << t;
    }
}

}  // namespace
