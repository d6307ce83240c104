// The line player's stand-in, preloaded (LD_PRELOAD) into the program it runs. It sits at the
// narrowest boundary there is between a program and a device: the C library's open, ioctl, read
// and close. Calls on the device file that the program's --line names are answered by a
// StandInDevice, with the kernel's request numbers, structure layouts and errors; every other
// call goes on to the C library untouched (the calls next in line, one DeviceCalls). poll and
// ppoll need no stand-in: the device's descriptors are real ones that become readable when the
// kernel's would.
//
// Set up by the line player through the environment (LINE_PLAYER_*) and the descriptors it
// hands on: the shared timeline, the device log, the list of pulses seen, and a pipe on which
// the first process to open the device tells the player that the line's time has begun.
// Without them, inert.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "calendar/monotonic_clock.hpp"
#include "lineplayer/shared_timeline.hpp"
#include "lineplayer/stand_in_device.hpp"

namespace {

template <typename F>
F next_symbol(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// The C library's own calls, past this library: where every call not on the device goes.
class NextInLine final : public DeviceCalls {
  public:
    int (*open_)(const char*, int, ...) = next_symbol<int (*)(const char*, int, ...)>("open");
    int (*ioctl_)(int, unsigned long, ...) = next_symbol<int (*)(int, unsigned long, ...)>("ioctl");
    ssize_t (*read_)(int, void*, size_t) = next_symbol<ssize_t (*)(int, void*, size_t)>("read");
    int (*close_)(int) = next_symbol<int (*)(int)>("close");

    int open(const char* path, int flags) override { return open_(path, flags); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        return ioctl_(fd, request, arg);
    }
    ssize_t read(int fd, void* buffer, size_t size) override { return read_(fd, buffer, size); }
    int close(int fd) override { return close_(fd); }
};

// Made at the first call: another library's start-up may call before this one's.
NextInLine& next_in_line() {
    static NextInLine calls;
    return calls;
}

// What the stand-in is, once set up. The program's calls reach this library only through the C
// library's names below, which carry nothing of it: so it is kept at namespace scope, once.
struct ShimState {
    StandInDevice* device = nullptr;
    SharedTimelineHeader* timeline = nullptr;
    int started_fd = -1;
    bool started = false;  // this process has opened the device
};
ShimState shim;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables): see above

const char* env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

int env_fd(const char* name) {
    return *env(name) ? std::atoi(env(name)) : -1;
}

__attribute__((constructor)) void set_up() {
    const std::string path = env("LINE_PLAYER_DEVICE");
    if (path.empty()) return;
    shim.timeline = shared_timeline_map(env_fd("LINE_PLAYER_TIMELINE_FD"));
    if (!shim.timeline) return;  // the player checked it
    StandInSetup setup;
    setup.path = path;
    setup.kind = line_kind_named(env("LINE_PLAYER_SOURCE")).value_or(LineKind::parport);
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
    setup.line = shared_timeline_edges(*shim.timeline);
    setup.log_fd = env_fd("LINE_PLAYER_LOG_FD");
    setup.rises_fd = env_fd("LINE_PLAYER_RISES_FD");
    shim.started_fd = env_fd("LINE_PLAYER_STARTED_FD");
    shim.device = new StandInDevice(std::move(setup), next_in_line(), &monotonic_ns);
}

int open_any(const char* path, int flags, mode_t mode) {
    if (shim.device && shim.device->stands_in_for(path)) {
        // The line's time begins at the first open of the device, in whichever process.
        if (!shim.started) {
            bool first = false;
            shim.device->start_at(shared_timeline_start(*shim.timeline, monotonic_ns(), first));
            shim.started = true;
            if (first && shim.started_fd >= 0) (void)::write(shim.started_fd, "s", 1);
        }
        shim.timeline->device_opens.fetch_add(1);
        return shim.device->open(path, flags);
    }
    return next_in_line().open_(path, flags, mode);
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
    if (shim.device && path[0] == '/') return open_any(path, flags, mode);
    static auto next_openat = next_symbol<int (*)(int, const char*, int, ...)>("openat");
    return next_openat(dir, path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    if (shim.device) return shim.device->ioctl(fd, request, arg);
    return next_in_line().ioctl(fd, request, arg);
}

ssize_t read(int fd, void* buffer, size_t size) {
    if (shim.device) return shim.device->read(fd, buffer, size);
    return next_in_line().read(fd, buffer, size);
}

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t /*buffer_size*/) {
    return read(fd, buffer, size);
}

int close(int fd) {
    if (shim.device) return shim.device->close(fd);
    return next_in_line().close(fd);
}

}  // extern "C"
// NOLINTEND(bugprone-reserved-identifier)
