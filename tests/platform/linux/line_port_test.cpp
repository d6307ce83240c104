// The receiver's line on Linux: each change that the reads find reaches every observer once,
// with the device's own time of a rise where it reports one. The line source stands in at the
// narrowest boundary, the LineSource the line port reads (no device can be had here).
#include "platform/linux/line_port.hpp"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <ctime>
#include <string>
#include <vector>

#include "calendar/monotonic_clock.hpp"
#include "platform/linux/daemon_feed.hpp"

namespace {

// A line whose level the test sets; a report of a rise comes through an eventfd, as a GPIO
// line's event does, with the time the test gives it.
class ScriptedLine final : public LineSource {
  public:
    ScriptedLine() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~ScriptedLine() override { ::close(fd_); }
    ScriptedLine(const ScriptedLine&) = delete;
    ScriptedLine& operator=(const ScriptedLine&) = delete;

    uint8_t status() override { return high ? 0x7F : 0x3F; }  // bit 6 the line, others set
    void supply(uint8_t) override {}
    void release() override {}
    int event_fd() const override { return fd_; }
    std::optional<int64_t> take_events() override {
        uint64_t n = 0;
        (void)::read(fd_, &n, sizeof n);
        return reported_at;
    }
    void report(int64_t at_ns) {
        reported_at = at_ns;
        const uint64_t one = 1;
        (void)::write(fd_, &one, sizeof one);
    }

    bool high = false;
    std::optional<int64_t> reported_at;

  private:
    int fd_;
};

struct Heard final : LineObserver {
    std::vector<LineChange> changes;
    void line_changed(const LineChange& c) override { changes.push_back(c); }
};

TEST(LinePort, EachChangeOnceToEveryObserverWithTheDevicesTimeOfARise) {
    auto owned = std::make_unique<ScriptedLine>();
    ScriptedLine& line = *owned;
    line_port_use(std::move(owned), 0x379);
    line_port_watch_terminal(false);
    Heard first, second;
    line_port_observe(first);
    line_port_observe(second);
    bool input = false;

    const int64_t before = monotonic_ns();
    EXPECT_EQ(line_port_in(0x379, input), 0x3F);  // the level at the start
    line_port_in(0x379, input);
    line_port_in(0x378, input);  // the data register: not the line
    const int64_t rose_at = monotonic_ns() - 3'000'000;
    line.high = true;
    line.report(rose_at);  // reported with the device's time, 3 ms before the read finds it
    EXPECT_EQ(line_port_in(0x379, input), 0x7F);
    line_port_in(0x379, input);
    const int64_t fall_from = monotonic_ns();
    line.high = false;  // a fall nothing reports: the read's time
    line_port_in(0x379, input);
    const int64_t fall_to = monotonic_ns();

    ASSERT_EQ(first.changes.size(), 3u);
    EXPECT_EQ(line_port_last_change(), 2u);
    const LineChange& start = first.changes[0];
    EXPECT_EQ(start.serial, 0u);
    EXPECT_FALSE(start.high);
    EXPECT_GE(start.monotonic_ns, before);
    const LineChange& rise = first.changes[1];
    EXPECT_EQ(rise.serial, 1u);
    EXPECT_TRUE(rise.high);
    EXPECT_EQ(rise.monotonic_ns, rose_at);
    EXPECT_TRUE(line_change_timed(rise));
    const LineChange& fall = first.changes[2];
    EXPECT_EQ(fall.serial, 2u);
    EXPECT_FALSE(fall.high);
    EXPECT_GE(fall.monotonic_ns, fall_from);
    EXPECT_LE(fall.monotonic_ns, fall_to);
    // Found by a read right after the one before it: timed to that gap.
    EXPECT_LE(fall.uncertainty_ns, fall_to - fall_from);
    EXPECT_TRUE(line_change_timed(fall));
    // The real time is the same instant: the rise lies 3 ms further back than the fall's read.
    const int64_t real_apart = fall.realtime_ns - rise.realtime_ns;
    const int64_t mono_apart = fall.monotonic_ns - rise.monotonic_ns;
    EXPECT_NEAR(static_cast<double>(real_apart), static_cast<double>(mono_apart), 1e6);
    // The second observer heard the same, once each.
    ASSERT_EQ(second.changes.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(second.changes[i].serial, first.changes[i].serial);
        EXPECT_EQ(second.changes[i].monotonic_ns, first.changes[i].monotonic_ns);
    }

    // A printer port's interrupt tells one edge of the pulse; the other is found by reads. One
    // read 20 ms after the one before it leaves the edge anywhere in those 20 ms: too loose for
    // the time daemon, which needs a second's beginning to 15 ms.
    const timespec pause{0, 20'000'000};
    nanosleep(&pause, nullptr);
    line.high = true;
    line.reported_at.reset();
    line_port_in(0x379, input);
    ASSERT_EQ(first.changes.size(), 4u);
    EXPECT_GE(first.changes[3].uncertainty_ns, 20'000'000);
    EXPECT_FALSE(line_change_timed(first.changes[3]));
    // A change the device reported came just before its report, however long the read before
    // lies back: a serial line or a GPIO line tells both edges.
    nanosleep(&pause, nullptr);
    line.high = false;
    line.report(monotonic_ns());
    line_port_in(0x379, input);
    ASSERT_EQ(first.changes.size(), 5u);
    EXPECT_EQ(first.changes[4].uncertainty_ns, 0);
    EXPECT_TRUE(line_change_timed(first.changes[4]));

    // The pulse's end is not reported, so the pulse is read at planned times. A rise reported
    // while the line was read high means it fell and rose between the reads (a spike that ran
    // into the pulse): the next read gives the fall, at the latest when the rise came, and the
    // one after it the rise with the device's time, from which the time daemon's sample goes.
    const int64_t rose_at_last = monotonic_ns();
    line.high = true;
    line.report(rose_at_last);
    line_port_in(0x379, input);
    const int64_t rose_again_at = monotonic_ns();
    line.report(rose_again_at);
    EXPECT_EQ(line_port_in(0x379, input), 0x3F);
    EXPECT_EQ(line_port_in(0x379, input), 0x7F);
    line_port_in(0x379, input);
    ASSERT_EQ(first.changes.size(), 8u);
    EXPECT_FALSE(first.changes[6].high);
    EXPECT_LE(first.changes[6].monotonic_ns, rose_again_at);
    EXPECT_TRUE(first.changes[7].high);
    EXPECT_EQ(first.changes[7].monotonic_ns, rose_again_at);
    EXPECT_TRUE(line_change_timed(first.changes[7]));
}

// Samples whose edges were not known to 15 ms are left out; the log says so in one line once
// they come to most of the last few, and again only after samples have flowed since. Each case:
// the samples due in order (t sent, u left out), and where the log line comes (^ under it).
TEST(UntimedSamples, OneLogLineWhereTheyPersist) {
    struct Case {
        const char* due;
        const char* told;
    };
    const Case cases[] = {
        {"ttuuuuuuuuuu", "      ^     "},              // stuck: the fifth in a row
        {"tutututututu", "            "},              // half of them: samples still flow
        {"uututuutuuuu", "      ^     "},              // five of the last eight
        {"uuuuuttuuuuu", "    ^       "},              // not again after a few sent
        {"uuuuuttttttttuuuuu", "    ^            ^"},  // again after eight in a row sent
    };
    for (const Case& c : cases) {
        UntimedSamples u;
        std::string told;
        for (const char* d = c.due; *d; ++d) told += untimed_sample_tell(u, *d == 't') ? '^' : ' ';
        EXPECT_EQ(told, c.told) << c.due;
    }
}

}  // namespace
