#include "textkit/errno_text.hpp"

#include <cerrno>

namespace {

struct ErrnoName {
    int error;
    const char* name;
};

// The errors the program's system calls can give the user: opening and claiming a device, a
// socket to connect to, a shared-memory segment to attach.
constexpr ErrnoName errno_names[] = {
    {ENOENT, "ENOENT"},
    {EACCES, "EACCES"},
    {EPERM, "EPERM"},
    {EBUSY, "EBUSY"},
    {ENXIO, "ENXIO"},
    {ENODEV, "ENODEV"},
    {ENOTTY, "ENOTTY"},
    {EINVAL, "EINVAL"},
    {EIO, "EIO"},
    {EISDIR, "EISDIR"},
    {ENOTDIR, "ENOTDIR"},
    {EROFS, "EROFS"},
    {ECONNREFUSED, "ECONNREFUSED"},
    {EPROTOTYPE, "EPROTOTYPE"},
    {ENOSYS, "ENOSYS"},
    {ENOMEM, "ENOMEM"},
};

}  // namespace

std::string errno_name(int error) {
    for (const ErrnoName& e : errno_names) {
        if (e.error == error) return e.name;
    }
    return "Fehler " + std::to_string(error);
}
