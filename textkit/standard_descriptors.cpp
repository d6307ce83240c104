#include "textkit/standard_descriptors.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

void open_standard_descriptors() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        // The lowest free number is this one: those below are open.
        const int null = ::open("/dev/null", O_RDWR | O_NOCTTY);
        if (null != fd) _exit(2);
    }
}
