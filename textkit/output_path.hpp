#pragma once
// What a path that a program is to write names, looked at before anything is opened, changing
// nothing: a regular file, nothing yet, or something an output must never replace or write
// through (a device node such as /dev/null, a FIFO, a socket, a directory, a symbolic link).
// And whether two paths name one file, so that an output never goes over an input or another
// output: the same inode for files that exist (through any link), the same absolute path with
// its links resolved for those not yet there.
#include <sys/types.h>

#include <string>

enum class PathKind { absent, regular, directory, device, fifo, socket, symlink, unknown };

struct PathLook {
    PathKind kind = PathKind::absent;  // the path itself (lstat): a link is a link
    int error = 0;                     // lstat's errno other than ENOENT (kind unknown)
    bool exists = false;               // what the path leads to (stat, links followed)
    dev_t device = 0;
    ino_t inode = 0;
    std::string resolved;  // for a path that leads nowhere yet
};

PathLook look_at_path(const std::string& path);

bool same_file(const PathLook& a, const PathLook& b);

// Why an output must not be there, as words that follow the path ("eine Gerätedatei"); empty
// for a regular file and for nothing yet.
std::string unfit_output_words(const PathLook& look);
