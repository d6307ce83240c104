// The line player's stand-in, preloaded (LD_PRELOAD) into the program it runs. It sits at the
// narrowest boundary there is between a program and a device: the C library's open, ioctl, read
// and close. Calls on the device file that the program's --line names are answered by a
// StandInDevice, with the kernel's request numbers, structure layouts and errors; every other
// call goes on to the C library untouched. poll and ppoll need no stand-in: the device's
// descriptors are real ones that become readable when the kernel's would.
//
// Set up by the line player through the environment (LINE_PLAYER_*); without it, inert.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "lineplayer/stand_in_device.hpp"

namespace {

StandInDevice* device = nullptr;
RealCalls real;

int64_t monotonic_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

template <typename F>
F next_symbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int open_output(const char* path) {
    if (!*path) return -1;
    return real.open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
}

__attribute__((constructor)) void set_up() {
    real.open = next_symbol<int (*)(const char*, int, ...)>("open");
    real.ioctl = next_symbol<int (*)(int, unsigned long, ...)>("ioctl");
    real.read = next_symbol<ssize_t (*)(int, void*, size_t)>("read");
    real.close = next_symbol<int (*)(int)>("close");
    const std::string path = env("LINE_PLAYER_DEVICE");
    if (path.empty()) return;
    StandInSetup setup;
    setup.path = path;
    const std::string kind = env("LINE_PLAYER_SOURCE");
    setup.kind = kind == "serial" ? StandInKind::serial
                 : kind == "gpio" ? StandInKind::gpio
                                  : StandInKind::parport;
    setup.modem_bit = std::atoi(env("LINE_PLAYER_MODEM_BIT"));
    if (*env("LINE_PLAYER_GPIO_LINES")) {
        setup.gpio_lines =
            static_cast<uint32_t>(std::strtoul(env("LINE_PLAYER_GPIO_LINES"), nullptr, 10));
    }
    const std::string faults = env("LINE_PLAYER_FAULTS");
    setup.busy = faults.find("busy") != std::string::npos;
    setup.denied = faults.find("denied") != std::string::npos;
    setup.silent = faults.find("silent") != std::string::npos;
    setup.invert = faults.find("invert") != std::string::npos;
    setup.start_ns = std::strtoll(env("LINE_PLAYER_START_NS"), nullptr, 10);
    const double scale =
        *env("LINE_PLAYER_SCALE") ? std::strtod(env("LINE_PLAYER_SCALE"), nullptr) : 1.0;
    std::ifstream in(env("LINE_PLAYER_EDGES"));
    if (!in) return;  // the player checked it
    Result<EdgeList> read = read_edge_list(in, scale);
    if (!read) return;
    setup.line = std::move(*read);
    setup.log_fd = open_output(env("LINE_PLAYER_LOG"));
    setup.rises_fd = open_output(env("LINE_PLAYER_RISES"));
    device = new StandInDevice(std::move(setup), real, &monotonic_ns);
}

int open_any(const char* path, int flags, mode_t mode) {
    if (device) {
        bool mine = false;
        const int fd = device->open(path, flags, mine);
        if (mine) return fd;
    }
    return real.open(path, flags, mode);
}

mode_t mode_of(int flags, va_list args) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

// The C library's own names, as the program's calls reach them (the fortified ones included).
// NOLINTBEGIN(bugprone-reserved-identifier)
extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return open_any(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    return open_any(path, flags, mode);
}

int __open_2(const char* path, int flags) {
    return open_any(path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    return open_any(path, flags, 0);
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = mode_of(flags, args);
    va_end(args);
    if (device && path[0] == '/') return open_any(path, flags, mode);
    static auto next = next_symbol<int (*)(int, const char*, int, ...)>("openat");
    return next(dir, path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (device && device->owns(fd)) return device->ioctl(fd, request, arg);
    return real.ioctl(fd, request, arg);
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (device && device->owns(fd)) return device->read(fd, buffer, size);
    return real.read(fd, buffer, size);
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t /*buffer_size*/) {
    return read(fd, buffer, size);
}

int close(int fd) {
    if (device && device->owns(fd)) return device->close(fd);
    return real.close(fd);
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier)
