// --record and --status looked at before the start: refused with the option, the path and what
// stands there, for anything an atomic replacement or an appending write would destroy or block
// on, for two names of one file, and for a directory that cannot take the new file.
#include "platform/linux/service_files.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

struct Folder {
    std::string path = "/tmp/zf-files-" + std::to_string(getpid());
    Folder() {
        fs::remove_all(path);
        fs::create_directory(path);
    }
    ~Folder() { fs::remove_all(path); }
};

TEST(ServiceFiles, RefusedByNameWithWhatStandsThere) {
    Folder dir;
    const std::string d = dir.path;
    std::ofstream(d + "/plain") << "x\n";
    fs::create_hard_link(d + "/plain", d + "/hard");
    fs::create_symlink(d + "/plain", d + "/link");
    fs::create_directory(d + "/sub");
    ASSERT_EQ(mkfifo((d + "/fifo").c_str(), 0600), 0);
    const int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strcpy(a.sun_path, (d + "/sock").c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(mknod((d + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    const std::string only = "; zeitfang schreibt nur eine gewöhnliche Datei oder legt sie an.";
    const struct {
        ServiceFiles files;
        std::string refusal;  // empty: taken
    } cases[] = {
        {{d + "/plain", d + "/new.prom", "", ""}, ""},
        {{"", d + "/null", "", ""}, "--status " + d + "/null: das ist eine Gerätedatei" + only},
        {{d + "/null", "", "", ""}, "--record " + d + "/null: das ist eine Gerätedatei" + only},
        {{d + "/fifo", "", "", ""},
         "--record " + d + "/fifo: das ist eine benannte Pipe (FIFO)" + only},
        {{"", d + "/sock", "", ""}, "--status " + d + "/sock: das ist ein Socket" + only},
        {{"", d + "/sub", "", ""}, "--status " + d + "/sub: das ist ein Verzeichnis" + only},
        {{d + "/link", "", "", ""},
         "--record " + d + "/link: das ist ein symbolischer Verweis" + only},
        {{"", d + "/nodir/x.prom", "", ""},
         "--status " + d + "/nodir/x.prom: das Verzeichnis gibt es nicht (ENOENT)."},
        // Two names of one file, an output over an input.
        {{d + "/f", d + "/f", "", ""}, "--record und --status nennen eine Datei: " + d + "/f."},
        {{d + "/plain", d + "/hard", "", ""},
         "--record und --status nennen eine Datei: " + d + "/hard."},
        {{d + "/new", d + "/sub/../new", "", ""},
         "--record und --status nennen eine Datei: " + d + "/sub/../new."},
        {{d + "/r", d + "/r.1", "", ""},
         "--record (die ältere Aufnahme) und --status nennen eine Datei: " + d + "/r.1."},
        {{d + "/ttyS9", "", d + "/ttyS9", ""},
         "--record und --line nennen eine Datei: " + d + "/ttyS9."},
        {{"", d + "/sock", "", d + "/sock"},
         "--status und --ntp-sock nennen eine Datei: " + d + "/sock."},
        // The older recording is renamed over: only a regular file, or none, may stand there.
        {{d + "/fifo-base", "", "", ""}, ""},
    };
    for (const auto& c : cases) {
        if (!root && (c.files.record == d + "/null" || c.files.status == d + "/null")) continue;
        const Result<void> checked = check_service_files(c.files);
        EXPECT_EQ(checked.refusal(), c.refusal) << c.files.record << " " << c.files.status;
    }
    ASSERT_EQ(mkfifo((d + "/fifo-base.1").c_str(), 0600), 0);
    EXPECT_EQ(check_service_files({d + "/fifo-base", "", "", ""}).refusal(),
              "--record " + d + "/fifo-base: " + d +
                  "/fifo-base.1 ist eine benannte Pipe (FIFO); dort legt zeitfang die ältere "
                  "Aufnahme ab.");
    // Nothing was changed by any of it.
    if (root) {
        struct stat st {};
        ASSERT_EQ(lstat((d + "/null").c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode));
    }
    EXPECT_FALSE(fs::exists(d + "/f"));
    EXPECT_FALSE(fs::exists(d + "/new.prom"));
    close(sock);
}

// A status file that can be written, in a directory that cannot take the new file the rename
// needs (a service user's, root's directory): refused at the start, not lost later.
TEST(ServiceFiles, TheDirectoryOfTheRenameIsChecked) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    Folder dir;
    const std::string file = dir.path + "/zeitfang.prom";
    std::ofstream(file) << "old\n";
    ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        const Result<void> checked = check_service_files({"", file, "", ""});
        _exit(checked.refusal() == "--status " + file + ": keine Berechtigung (EACCES)." ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
