#include "pcsim/output_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace {

// What makes two names one file.
struct Identity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool device_file = false;  // a character device: written from two places, nothing is lost
    std::string resolved;      // for a file not yet there: its path with the links resolved
};

bool same_file(const Identity& a, const Identity& b) {
    if (a.exists != b.exists) return false;
    if (a.exists) return a.device == b.device && a.inode == b.inode && !a.device_file;
    return a.resolved == b.resolved;
}

// As pcsim says it of every file it cannot write.
std::string cannot_write(const OutputFile& f) {
    return "cannot write " + f.path;
}

// Looks, changing nothing: a file that exists must be writable, one not yet there must be
// creatable in its directory.
std::optional<std::string> look_at(const OutputFile& f, Identity& id) {
    struct stat st {};
    if (::stat(f.path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return std::string(f.option) + ": " + f.path + " is a directory";
        if (::access(f.path.c_str(), W_OK) != 0) return cannot_write(f);
        id.exists = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
        id.device_file = S_ISCHR(st.st_mode);
        return std::nullopt;
    }
    if (errno != ENOENT) return cannot_write(f);
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path parent = fs::path(f.path).parent_path();
    if (parent.empty()) parent = ".";
    if (::access(parent.c_str(), W_OK | X_OK) != 0) return cannot_write(f);
    const fs::path resolved = fs::weakly_canonical(fs::absolute(f.path, ec), ec);
    id.resolved = ec ? f.path : resolved.string();
    return {};
}

}  // namespace

std::vector<OutputFile> output_files(const PcsimOptions& options) {
    std::vector<OutputFile> files;
    const OutputFile all[] = {
        {"--record", options.record},       {"--screen-log", options.screen_log},
        {"--clock-log", options.clock_log}, {"--port-log", options.port_log},
        {"--ntp-log", options.ntp_log},     {"--plot", options.plot}};
    for (const OutputFile& f : all) {
        if (!f.path.empty()) files.push_back(f);
    }
    return files;
}

Result<void> check_output_files(const PcsimOptions& options) {
    const std::vector<OutputFile> files = output_files(options);
    std::vector<Identity> ids(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (auto why = look_at(files[i], ids[i])) return refused(*why);
        for (size_t j = 0; j < i; ++j) {
            if (same_file(ids[j], ids[i])) {
                return refused(std::string(files[j].option) + " and " + files[i].option +
                               " name one file: " + files[i].path);
            }
        }
    }
    return {};
}
