#include "timefeed/ntp_sender.hpp"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "textkit/errno_text.hpp"

namespace {

// What stands at path when connecting was refused: a file or a directory refuses as a socket
// that nobody has bound does.
std::string socket_reason(const std::string& path, int error) {
    struct stat st {};
    if (error == ECONNREFUSED && ::stat(path.c_str(), &st) == 0 && !S_ISSOCK(st.st_mode)) {
        if (S_ISDIR(st.st_mode)) return "dort ist ein Verzeichnis, kein Socket";
        if (S_ISREG(st.st_mode)) return "dort ist eine gewöhnliche Datei, kein Socket";
        return "dort ist kein Socket";
    }
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return "dort ist kein Socket (" + errno_name(error) + ")";
        case ECONNREFUSED:
            return "niemand empfängt an diesem Socket (ECONNREFUSED)";
        case EACCES:
        case EPERM:
            return "keine Berechtigung, an ihn zu senden (" + errno_name(error) + ")";
        case EPROTOTYPE:
            return "das ist kein Datagramm-Socket (EPROTOTYPE)";
        default:
            return errno_words(error) + " (" + errno_name(error) + ")";
    }
}

// A datagram socket connected to path, or -1 with errno.
int connect_to(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

class SockSender : public SampleSender {
  public:
    SockSender(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
    ~SockSender() override {
        if (fd_ >= 0) close(fd_);
    }
    SockSender(const SockSender&) = delete;
    SockSender& operator=(const SockSender&) = delete;

    void send(const TimeSample& s) override {
        const SockSample datagram = sock_sample_of(s);
        ++sent;
        if (try_send(datagram)) return;
        // The daemon was restarted (a new socket under the same name) or has gone: connect
        // again once, and count the sample as lost if that fails too.
        if (fd_ >= 0) close(fd_);
        fd_ = connect_to(path_);
        if (!try_send(datagram)) ++dropped;
    }
    std::string target() const override { return path_; }

  private:
    bool try_send(const SockSample& datagram) {
        if (fd_ < 0) return false;
        const ssize_t n = ::send(fd_, &datagram, sizeof datagram, MSG_DONTWAIT | MSG_NOSIGNAL);
        return n == static_cast<ssize_t>(sizeof datagram);
    }

    std::string path_;
    int fd_;
};

bool alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Marks the record as this process's to write. Gives 0 when it is ours now, or the process id
// of the living writer that has it: the daemon cannot tell two writers of one record apart, and
// would take their samples as one source. A mark left by a writer that died is taken over.
pid_t claim_record(ShmTime& record) {
    const pid_t me = getpid();
    int holder = __atomic_load_n(&record.dummy[shm_writer_word], __ATOMIC_SEQ_CST);
    for (;;) {
        if (holder > 0 && holder != me && alive(holder)) return holder;
        if (__atomic_compare_exchange_n(&record.dummy[shm_writer_word], &holder, me, false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
            return 0;
        }
        // Another writer came between: holder is now its mark.
    }
}

void release_record(ShmTime& record) {
    int me = getpid();
    __atomic_compare_exchange_n(&record.dummy[shm_writer_word], &me, 0, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
}

// "Prozess 1234 (zeitfang)", or without the name where it cannot be read.
std::string process_text(pid_t pid) {
    std::string text = "Prozess " + std::to_string(pid);
    char name[64] = {};
    std::FILE* comm = std::fopen(("/proc/" + std::to_string(pid) + "/comm").c_str(), "r");
    if (comm) {
        if (std::fgets(name, sizeof name, comm)) {
            std::string n(name);
            if (!n.empty() && n.back() == '\n') n.pop_back();
            if (!n.empty()) text += " (" + n + ")";
        }
        std::fclose(comm);
    }
    return text;
}

class ShmSender : public SampleSender {
  public:
    ShmSender(int unit, int id, ShmTime* record) : unit_(unit), id_(id), record_(record) {}
    ~ShmSender() override { detach(); }
    ShmSender(const ShmSender&) = delete;
    ShmSender& operator=(const ShmSender&) = delete;

    void send(const TimeSample& s) override {
        ++sent;
        if (!attach_current()) {
            ++dropped;
            return;
        }
        // The valid flag of a record just attached may be left from before: no loss of ours.
        if (write_shm_sample(*record_, s) && !fresh_) ++dropped;
        fresh_ = false;
    }
    std::string target() const override { return "Einheit " + std::to_string(unit_); }

  private:
    // The segment that the unit's key names now. One removed (ipcrm, or a daemon that removes
    // its segments) is read by nobody: it is left, and the one created anew under the key is
    // taken when it is there, unless another writer has it.
    bool attach_current() {
        const int id = shmget(shm_key_base + unit_, sizeof(ShmTime), 0);
        if (id >= 0 && id == id_ && record_) return true;
        detach();
        if (id < 0) return false;
        void* at = shmat(id, nullptr, 0);
        if (reinterpret_cast<intptr_t>(at) == -1) return false;
        auto* record = static_cast<ShmTime*>(at);
        if (claim_record(*record) != 0) {
            shmdt(at);
            return false;
        }
        id_ = id;
        record_ = record;
        fresh_ = true;
        return true;
    }
    void detach() {
        if (!record_) return;
        release_record(*record_);
        shmdt(record_);
        record_ = nullptr;
        id_ = -1;
    }

    int unit_;
    int id_;
    ShmTime* record_;
    bool fresh_ = true;
};

}  // namespace

double sample_offset(int64_t true_seconds, const timespec& system_time) {
    return static_cast<double>(true_seconds - system_time.tv_sec) -
           static_cast<double>(system_time.tv_nsec) / 1e9;
}

SockSample sock_sample_of(const TimeSample& s) {
    SockSample d{};
    d.tv.tv_sec = s.system_time.tv_sec;
    d.tv.tv_usec = static_cast<suseconds_t>(s.system_time.tv_nsec / 1000);
    // Against the time in the datagram, which has lost the nanoseconds.
    d.offset =
        static_cast<double>(s.true_seconds - d.tv.tv_sec) - static_cast<double>(d.tv.tv_usec) / 1e6;
    d.pulse = 0;
    d.leap = s.leap;
    d.pad = 0;
    d.magic = sock_sample_magic;
    return d;
}

bool write_shm_sample(ShmTime& record, const TimeSample& s) {
    const bool unread = record.valid != 0;
    record.valid = 0;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    record.count = record.count + 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    record.mode = 1;
    record.clock_sec = static_cast<time_t>(s.true_seconds);
    record.clock_usec = 0;
    record.clock_nsec = 0;
    record.receive_sec = s.system_time.tv_sec;
    record.receive_usec = static_cast<int>(s.system_time.tv_nsec / 1000);
    record.receive_nsec = static_cast<unsigned>(s.system_time.tv_nsec);
    record.leap = s.leap;
    // The edge is found by polling: about a millisecond at worst.
    record.precision = -10;
    record.nsamples = 3;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    record.count = record.count + 1;
    std::atomic_thread_fence(std::memory_order_seq_cst);
    record.valid = 1;
    return unread;
}

Result<std::unique_ptr<SampleSender>> open_sock_sender(const std::string& path) {
    if (path.empty() || path.size() >= sizeof(sockaddr_un{}.sun_path)) {
        return refused("der Pfad muss 1 bis " + std::to_string(sizeof(sockaddr_un{}.sun_path) - 1) +
                       " Bytes lang sein");
    }
    const int fd = connect_to(path);
    if (fd < 0) return refused(socket_reason(path, errno));
    return std::make_unique<SockSender>(path, fd);
}

Result<std::unique_ptr<SampleSender>> open_shm_sender(int unit) {
    char key_text[16];
    const key_t key = shm_key_base + unit;
    std::snprintf(key_text, sizeof key_text, "0x%08X", static_cast<unsigned>(key));
    const int id = shmget(key, sizeof(ShmTime), 0);
    if (id < 0) {
        const int error = errno;
        if (error == ENOENT) {
            return refused(std::string("kein Segment mit dem Schlüssel ") + key_text +
                           " (ENOENT); der Zeitdienst legt es an");
        }
        if (error == EINVAL) {
            return refused(std::string("das Segment ") + key_text +
                           " ist kleiner als ein NTP-Datensatz (EINVAL)");
        }
        if (error == EACCES) {
            return refused(std::string("keine Berechtigung für das Segment ") + key_text +
                           " (EACCES)");
        }
        return refused(errno_words(error) + " (" + errno_name(error) + ")");
    }
    void* at = shmat(id, nullptr, 0);
    if (reinterpret_cast<intptr_t>(at) == -1) {
        const int error = errno;
        return refused(error == EACCES ? std::string("keine Schreibberechtigung für das Segment ") +
                                             key_text + " (EACCES)"
                                       : errno_words(error) + " (" + errno_name(error) + ")");
    }
    auto* record = static_cast<ShmTime*>(at);
    if (const pid_t holder = claim_record(*record); holder != 0) {
        shmdt(at);
        return refused(std::string("in das Segment ") + key_text + " schreibt schon " +
                       process_text(holder) +
                       "; zwei Quellen in einer Einheit nähme der Zeitdienst als eine");
    }
    return std::make_unique<ShmSender>(unit, id, record);
}
