#pragma once
// The narrow seam between the line sources and the kernel: the calls a program makes on a device
// file. The sources speak the kernel's own request numbers and structure layouts through it;
// kernel_device_calls() passes them on to the kernel, and a test stands in for the device behind
// the same four calls. Every call answers as the kernel does: -1 with errno on failure.
#include <sys/types.h>

class DeviceCalls {
  public:
    virtual ~DeviceCalls() = default;
    virtual int open(const char* path, int flags) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
    virtual int close(int fd) = 0;
};

// The kernel itself. Safe in a signal handler (each call is one system call).
DeviceCalls& kernel_device_calls();
