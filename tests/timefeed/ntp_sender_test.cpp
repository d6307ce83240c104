// The samples as the time daemon reads them: the datagram and the shared-memory record byte by
// byte, delivery to a socket that comes and goes, and the refusals at start.
#include "timefeed/ntp_sender.hpp"

#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

namespace {

TimeSample sample_at(int64_t sec, long nsec, int64_t true_seconds, uint8_t leap = 0) {
    TimeSample s;
    s.system_time = {static_cast<time_t>(sec), nsec};
    s.true_seconds = true_seconds;
    s.leap = leap;
    return s;
}

TEST(SockSample, LayoutIsChronysDatagram) {
    // 64-bit Linux: timeval of two 8-byte fields, the offset, four ints; 40 bytes.
    EXPECT_EQ(sizeof(SockSample), 40u);
    EXPECT_EQ(offsetof(SockSample, tv), 0u);
    EXPECT_EQ(offsetof(SockSample, offset), 16u);
    EXPECT_EQ(offsetof(SockSample, pulse), 24u);
    EXPECT_EQ(offsetof(SockSample, leap), 28u);
    EXPECT_EQ(offsetof(SockSample, magic), 36u);

    // The host 0.25 s slow: at 1797906734.750123456 the second ...735 began.
    const SockSample d = sock_sample_of(sample_at(1'797'906'734, 750'123'456, 1'797'906'735, 1));
    unsigned char bytes[sizeof d];
    std::memcpy(bytes, &d, sizeof d);
    int32_t magic = 0;
    std::memcpy(&magic, bytes + 36, 4);
    EXPECT_EQ(magic, 0x534f434b);
    EXPECT_EQ(d.tv.tv_sec, 1'797'906'734);
    EXPECT_EQ(d.tv.tv_usec, 750'123);
    EXPECT_NEAR(d.offset, 0.249877, 1e-9);  // against the microseconds that are sent
    EXPECT_EQ(d.pulse, 0);
    EXPECT_EQ(d.leap, 1);
}

TEST(ShmTime, LayoutIsTheNtpRecord) {
    EXPECT_EQ(offsetof(ShmTime, mode), 0u);
    EXPECT_EQ(offsetof(ShmTime, count), 4u);
    EXPECT_EQ(offsetof(ShmTime, clock_sec), 8u);
    EXPECT_EQ(offsetof(ShmTime, clock_usec), 16u);
    EXPECT_EQ(offsetof(ShmTime, receive_sec), 24u);
    EXPECT_EQ(offsetof(ShmTime, receive_usec), 32u);
    EXPECT_EQ(offsetof(ShmTime, leap), 36u);
    EXPECT_EQ(offsetof(ShmTime, precision), 40u);
    EXPECT_EQ(offsetof(ShmTime, nsamples), 44u);
    EXPECT_EQ(offsetof(ShmTime, valid), 48u);
    EXPECT_EQ(offsetof(ShmTime, clock_nsec), 52u);
    EXPECT_EQ(offsetof(ShmTime, receive_nsec), 56u);
    EXPECT_EQ(sizeof(ShmTime), 96u);
}

TEST(ShmTime, WrittenWithTheCountProtocol) {
    ShmTime record{};
    record.count = 41;
    EXPECT_FALSE(write_shm_sample(record, sample_at(1000, 999'999'999, 1001)));
    EXPECT_EQ(record.mode, 1);
    EXPECT_EQ(record.count, 43);  // once before the fields, once after
    EXPECT_EQ(record.valid, 1);
    EXPECT_EQ(record.clock_sec, 1001);
    EXPECT_EQ(record.clock_usec, 0);
    EXPECT_EQ(record.clock_nsec, 0u);
    EXPECT_EQ(record.receive_sec, 1000);
    EXPECT_EQ(record.receive_usec, 999'999);
    EXPECT_EQ(record.receive_nsec, 999'999'999u);
    EXPECT_EQ(record.leap, 0);
    // Not read in between: the first sample was lost. Read (valid cleared): none lost.
    EXPECT_TRUE(write_shm_sample(record, sample_at(1001, 0, 1002, 1)));
    EXPECT_EQ(record.leap, 1);
    record.valid = 0;
    EXPECT_FALSE(write_shm_sample(record, sample_at(1002, 0, 1003)));
}

TEST(SampleOffset, KeepsTheNanoseconds) {
    EXPECT_DOUBLE_EQ(sample_offset(1'797'906'735, {1'797'906'734, 750'000'001}), 0.249999999);
    EXPECT_DOUBLE_EQ(sample_offset(100, {100, 250'000'000}), -0.25);
}

// A directory of its own for sockets.
struct SocketDir : ::testing::Test {
    std::string dir;
    void SetUp() override {
        char name[] = "/tmp/zf-sender.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

    // A daemon's end of the socket: bound at path.
    static int bind_at(const std::string& path) {
        const int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
        return fd;
    }
    static bool receive(int fd, SockSample& d) {
        return recv(fd, &d, sizeof d, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof d);
    }
};

TEST_F(SocketDir, DeliversAndSurvivesTheDaemonGoingAndComing) {
    const std::string path = dir + "/dcf.sock";
    int daemon = bind_at(path);
    ASSERT_GE(daemon, 0);
    auto opened = open_sock_sender(path);
    ASSERT_TRUE(opened) << opened.refusal();
    const std::unique_ptr<SampleSender> sender = std::move(*opened);
    sender->send(sample_at(5000, 500'000'000, 5001));
    SockSample d{};
    ASSERT_TRUE(receive(daemon, d));
    EXPECT_EQ(d.tv.tv_sec, 5000);
    EXPECT_DOUBLE_EQ(d.offset, 0.5);
    EXPECT_EQ(d.magic, sock_sample_magic);

    // The daemon stops: its socket goes. Samples are lost, and counted; nothing else happens.
    close(daemon);
    unlink(path.c_str());
    sender->send(sample_at(5001, 0, 5002));
    sender->send(sample_at(5002, 0, 5003));
    EXPECT_EQ(sender->sent, 3u);
    EXPECT_EQ(sender->dropped, 2u);

    // It starts again under the same name: the next sample reaches it.
    daemon = bind_at(path);
    ASSERT_GE(daemon, 0);
    sender->send(sample_at(5003, 0, 5004));
    ASSERT_TRUE(receive(daemon, d));
    EXPECT_EQ(d.tv.tv_sec, 5003);
    EXPECT_EQ(sender->dropped, 2u);
    close(daemon);
}

TEST_F(SocketDir, RefusalsNameTheReason) {
    const auto none = open_sock_sender(dir + "/none.sock");
    EXPECT_FALSE(none);
    EXPECT_EQ(none.refusal(), "dort ist kein Socket (ENOENT)");

    // A socket left behind by a daemon that has ended: nobody receives.
    const std::string stale = dir + "/stale.sock";
    close(bind_at(stale));
    const auto nobody = open_sock_sender(stale);
    EXPECT_FALSE(nobody);
    EXPECT_EQ(nobody.refusal(), "niemand empfängt an diesem Socket (ECONNREFUSED)");

    const auto too_long = open_sock_sender(dir + "/" + std::string(120, 'x'));
    EXPECT_FALSE(too_long);
    EXPECT_EQ(too_long.refusal(), "der Pfad muss 1 bis 107 Bytes lang sein");

    // A file or a directory refuses the connection as a socket that nobody has bound does; the
    // reason names what stands there instead.
    const std::string file = dir + "/plain";
    std::fclose(std::fopen(file.c_str(), "w"));
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* refusal;
    } not_sockets[] = {
        {file, "dort ist eine gewöhnliche Datei, kein Socket"},
        {dir, "dort ist ein Verzeichnis, kein Socket"},
        {fifo, "dort ist kein Socket"},
    };
    for (const auto& c : not_sockets) {
        const auto opened = open_sock_sender(c.path);
        EXPECT_FALSE(opened) << c.path;
        EXPECT_EQ(opened.refusal(), c.refusal) << c.path;
    }
}

// Runs f as the user nobody in a child and gives its exit code.
int as_nobody(const std::function<int()>& f) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(99);
        _exit(f());
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SocketDir, NoPermissionToSend) {
    // Root passes every permission check: the refusal is tried as nobody.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
    // A socket that only its owner may write to, as chronyd leaves it.
    const std::string own = dir + "/own.sock";
    const int daemon = bind_at(own);
    chmod(own.c_str(), 0755);
    chmod(dir.c_str(), 0755);
    EXPECT_EQ(as_nobody([&] {
                  const auto opened = open_sock_sender(own);
                  if (opened) return 1;
                  return opened.refusal() == "keine Berechtigung, an ihn zu senden (EACCES)" ? 0
                                                                                             : 2;
              }),
              0);
    close(daemon);
}

TEST(ShmSender, WritesTheUnitsSegmentAndRefusesWhatItCannotUse) {
    // A unit far from those that daemons use, with its segment as chronyd creates it.
    const int unit = 200 + getpid() % 50;
    const key_t key = shm_key_base + unit;
    ASSERT_LT(shmget(key, sizeof(ShmTime), 0), 0) << "segment of unit " << unit << " in use";
    const auto none = open_shm_sender(unit);
    EXPECT_FALSE(none);
    char expected[80];
    std::snprintf(expected, sizeof expected,
                  "kein Segment mit dem Schlüssel 0x%08X (ENOENT); der Zeitdienst legt es an",
                  static_cast<unsigned>(key));
    EXPECT_EQ(none.refusal(), expected);

    const int id = shmget(key, sizeof(ShmTime), IPC_CREAT | 0600);
    ASSERT_GE(id, 0);
    auto* record = static_cast<ShmTime*>(shmat(id, nullptr, 0));
    {
        auto opened = open_shm_sender(unit);
        ASSERT_TRUE(opened) << opened.refusal();
        const std::unique_ptr<SampleSender> sender = std::move(*opened);
        sender->send(sample_at(7000, 1'000, 7001));
        EXPECT_EQ(record->valid, 1);
        EXPECT_EQ(record->clock_sec, 7001);
        EXPECT_EQ(record->receive_nsec, 1'000u);
        record->valid = 0;  // the daemon read it
        sender->send(sample_at(7001, 0, 7002));
        sender->send(sample_at(7002, 0, 7003));  // the one before was never read
        EXPECT_EQ(sender->sent, 3u);
        EXPECT_EQ(sender->dropped, 1u);
    }
    // Owner only: anyone else is refused (tried as nobody where we are root).
    if (geteuid() == 0) {
        EXPECT_EQ(as_nobody([&] {
                      const auto opened = open_shm_sender(unit);
                      if (opened) return 1;
                      return opened.refusal().find("(EACCES)") != std::string::npos ? 0 : 2;
                  }),
                  0);
    }
    shmdt(record);
    shmctl(id, IPC_RMID, nullptr);
}

// A unit with its segment as chronyd creates it, far from the units that daemons use; the
// segment goes at the end.
struct ShmUnit {
    explicit ShmUnit(int first) : unit(first + getpid() % 50), key(shm_key_base + unit) {
        id = shmget(key, sizeof(ShmTime), IPC_CREAT | IPC_EXCL | 0600);
    }
    ~ShmUnit() {
        if (id >= 0) shmctl(id, IPC_RMID, nullptr);
    }
    ShmUnit(const ShmUnit&) = delete;
    ShmUnit& operator=(const ShmUnit&) = delete;
    std::string key_text() const {
        char text[16];
        std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(key));
        return text;
    }
    int unit;
    key_t key;
    int id = -1;
};

// Two feeders of one unit would reach the daemon as one source, their samples interleaved:
// the second is refused while the first lives, naming it. Once the first has ended, or died
// without a word, the unit can be fed again.
TEST(ShmSender, ASecondFeederOfOneUnitIsRefusedWhileTheFirstLives) {
    const ShmUnit shm(100);
    ASSERT_GE(shm.id, 0) << "segment of unit " << shm.unit << " in use";
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t first = fork();
    if (first == 0) {
        int code = 1;
        {
            auto opened = open_shm_sender(shm.unit);
            if (opened) {
                char c = 1;
                code = write(ready[1], &c, 1) == 1 && read(done[0], &c, 1) == 1 ? 0 : 2;
            }
        }
        _exit(code);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    const auto second = open_shm_sender(shm.unit);
    EXPECT_FALSE(second);
    EXPECT_TRUE(second.refusal().starts_with("in das Segment " + shm.key_text() +
                                             " schreibt schon Prozess " + std::to_string(first) +
                                             " ("))
        << second.refusal();
    EXPECT_TRUE(
        second.refusal().ends_with("; zwei Quellen in einer Einheit nähme der Zeitdienst als eine"))
        << second.refusal();
    ASSERT_EQ(write(done[1], &c, 1), 1);
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(open_shm_sender(shm.unit)) << "after the first ended";

    // A feeder killed while it writes leaves its mark: a mark of a process that is gone is no
    // feeder.
    const pid_t killed = fork();
    if (killed == 0) {
        auto opened = open_shm_sender(shm.unit);
        _exit(opened ? 0 : 1);  // without its destructor, as SIGKILL would end it
    }
    waitpid(killed, &status, 0);
    ASSERT_EQ(status, 0);
    const auto after_kill = open_shm_sender(shm.unit);
    EXPECT_TRUE(after_kill) << after_kill.refusal();
    for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

// The segment removed (ipcrm, a daemon that removes it) and created anew under the key: the
// samples reach the new one; those sent while there was none are lost, and counted.
TEST(ShmSender, ASegmentCreatedAnewIsFedAgain) {
    ShmUnit shm(150);
    ASSERT_GE(shm.id, 0) << "segment of unit " << shm.unit << " in use";
    auto opened = open_shm_sender(shm.unit);
    ASSERT_TRUE(opened) << opened.refusal();
    const std::unique_ptr<SampleSender> sender = std::move(*opened);
    sender->send(sample_at(8000, 0, 8001));

    shmctl(shm.id, IPC_RMID, nullptr);
    sender->send(sample_at(8001, 0, 8002));  // no segment now
    EXPECT_EQ(sender->dropped, 1u);

    shm.id = shmget(shm.key, sizeof(ShmTime), IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(shm.id, 0);
    auto* record = static_cast<ShmTime*>(shmat(shm.id, nullptr, 0));
    sender->send(sample_at(8002, 0, 8003));
    EXPECT_EQ(record->valid, 1);
    EXPECT_EQ(record->clock_sec, 8003);
    EXPECT_EQ(record->receive_sec, 8002);
    EXPECT_EQ(sender->sent, 3u);
    EXPECT_EQ(sender->dropped, 1u);
    shmdt(record);
}

}  // namespace
