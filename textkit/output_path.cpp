/*
 * Asks the file system two things about a path: what the path itself is, and which file it leads
 * to. Both answers go into one PathLook, and the comparison and the refusal words work from that
 * alone. They are therefore only as fresh as the look.
 */
#include "textkit/output_path.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "textkit/errno_text.hpp"

PathLook look_at_path(const std::string& path) {
    PathLook look;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        look.kind = errno == ENOENT ? PathKind::absent : PathKind::unknown;
        look.error = errno == ENOENT ? 0 : errno;
    } else if (S_ISREG(st.st_mode)) {
        look.kind = PathKind::regular;
    } else if (S_ISDIR(st.st_mode)) {
        look.kind = PathKind::directory;
    } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
        look.kind = PathKind::device;
    } else if (S_ISFIFO(st.st_mode)) {
        look.kind = PathKind::fifo;
    } else if (S_ISSOCK(st.st_mode)) {
        look.kind = PathKind::socket;
    } else if (S_ISLNK(st.st_mode)) {
        look.kind = PathKind::symlink;
    } else {
        look.kind = PathKind::unknown;
    }
    // A link to a file gets its target's device and inode here, while kind stays symlink. A
    // dangling link fails and goes on to resolved.
    if (::stat(path.c_str(), &st) == 0) {
        look.exists = true;
        look.device = st.st_dev;
        look.inode = st.st_ino;
        return look;
    }
    namespace fs = std::filesystem;
    std::error_code ec;
    // Made absolute first, since weakly_canonical can leave a relative path relative when its
    // first part does not exist.
    const fs::path absolute = fs::absolute(path, ec);
    const fs::path resolved = ec ? fs::path(path) : fs::weakly_canonical(absolute, ec);
    // If links cannot be resolved, the absolute path with "." and ".." removed by text alone is
    // used.
    look.resolved = ec ? absolute.lexically_normal().string() : resolved.string();
    return look;
}

bool same_file(const PathLook& a, const PathLook& b) {
    if (a.exists != b.exists) return false;
    // Inode numbers are unique only within one device, so both must match.
    if (a.exists) return a.device == b.device && a.inode == b.inode;
    return a.resolved == b.resolved;
}

std::string unfit_output_words(const PathLook& look) {
    switch (look.kind) {
        case PathKind::absent:
        case PathKind::regular:
            return "";
        case PathKind::directory:
            return "ein Verzeichnis";
        case PathKind::device:
            return "eine Gerätedatei";
        case PathKind::fifo:
            return "eine benannte Pipe (FIFO)";
        case PathKind::socket:
            return "ein Socket";
        case PathKind::symlink:
            return "ein symbolischer Verweis";
        case PathKind::unknown:
            break;
    }
    // Set only when lstat failed; an unrecognised file type has error 0 and gets the general words
    // below.
    if (look.error != 0)
        return "nicht anzusehen: " + errno_words(look.error) + " (" + errno_name(look.error) + ")";
    return "keine gewöhnliche Datei";
}
