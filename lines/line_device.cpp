/*
 * Hands each device call straight to the system call, leaving result and errno untouched for the
 * caller.
 */
#include "lines/line_device.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

class KernelDeviceCalls final : public DeviceCalls {
  public:
    // Without the leading :: the member would call itself endlessly; no mode is passed, so O_CREAT
    // must not be used.
    int open(const char* path, int flags) override { return ::open(path, flags); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        return ::ioctl(fd, request, arg);
    }
    ssize_t read(int fd, void* buffer, size_t size) override { return ::read(fd, buffer, size); }
    int close(int fd) override { return ::close(fd); }
};

}  // namespace

DeviceCalls& kernel_device_calls() {
    // Static, so the returned reference outlives the call.
    static KernelDeviceCalls calls;
    return calls;
}
