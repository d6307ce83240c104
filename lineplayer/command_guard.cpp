/*
 * Ties a command's process group to the life of the player that started it. start_command_guard
 * forks twice and leaves a detached process looping in guard(), which sleeps in poll on a pidfd of
 * the player and on an eventfd. One shared page carries the follow flag from guard_follow_stop to
 * that loop, and the guard's pid back during the start. stop_command_guard must come while the
 * player still lives, since its death makes the guard kill the group.
 */
#include "lineplayer/command_guard.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <new>

namespace {

// What the player and its guard share: whether the player stops with the command, and the
// guard's pid (known to its first parent only).
struct Shared {
    int following = 0;
    pid_t guard = 0;
};

int pidfd_of(pid_t pid) {
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
}

// Whether the process is stopped: the state in /proc/PID/stat after the name in parentheses.
bool stopped(pid_t pid) {
    // The name may itself hold parentheses, so the last one counts: in "7 (a) b) T 1" the state is
    // T. A process that is gone reads as not stopped.
    char path[40];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) return false;
    text[got] = '\0';
    const char* close_paren = nullptr;
    for (const char* c = text; *c; ++c) {
        if (*c == ')') close_paren = c;
    }
    return close_paren && close_paren[1] == ' ' && (close_paren[2] == 'T' || close_paren[2] == 't');
}

// Takes less than 1000 ms, because tv_nsec must stay below a second: 50 gives 50,000,000 ns.
void nap_ms(long ms) {
    timespec t{0, ms * 1'000'000};
    nanosleep(&t, nullptr);
}

[[noreturn]] void guard(pid_t player, int player_fd, int wake_fd, pid_t group, Shared* shared) {
    // The terminal's and the user's signals are for the player and the command.
    for (const int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1,
                          SIGUSR2, SIGALRM, SIGPIPE, SIGCHLD}) {
        signal(sig, SIG_IGN);
    }
    for (;;) {
        const bool following = __atomic_load_n(&shared->following, __ATOMIC_SEQ_CST) != 0;
        pollfd fds[2] = {{player_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        // Only while following is there something to look at every 50 ms; otherwise the guard
        // sleeps until a descriptor wakes it.
        const int n = poll(fds, 2, following ? 50 : -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // The player is gone: so is the command, a wrapper's children with it.
            kill(-group, SIGTERM);
            // At most 40 naps of 50 ms, 2 s in all, and fewer once signal 0 finds no group left.
            for (int i = 0; i < 40 && kill(-group, 0) == 0; ++i) nap_ms(50);
            kill(-group, SIGKILL);
            _exit(0);
        }
        if (fds[1].revents & POLLIN) {
            // Reading resets the eventfd's count; left unread, it would make every later poll
            // return at once.
            uint64_t count = 0;
            (void)read(wake_fd, &count, sizeof count);
        }
        // A SIGCONT sent before the player's own SIGSTOP would be lost, so the player must be seen
        // stopped first; until then the next round looks again.
        if (following && !stopped(group) && stopped(player)) kill(player, SIGCONT);
    }
}

}  // namespace

CommandGuard start_command_guard(pid_t group) {
    CommandGuard g;
    void* page =
        mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) return g;
    auto* shared = new (page) Shared;
    const pid_t player = getpid();
    const int player_fd = pidfd_of(player);
    g.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (player_fd < 0 || g.wake_fd < 0) {
        if (player_fd >= 0) close(player_fd);
        return g;
    }
    const pid_t first = fork();
    if (first == 0) {
        const pid_t second = fork();
        if (second == 0) guard(player, player_fd, g.wake_fd, group, shared);
        shared->guard = second;
        _exit(0);
    }
    close(player_fd);
    if (first < 0) return g;
    // Besides reaping the first child, this wait makes sure that shared->guard is written before
    // it is read below.
    while (waitpid(first, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (shared->guard > 0) g.pidfd = pidfd_of(shared->guard);
    g.following = &shared->following;
    return g;
}

void guard_follow_stop(const CommandGuard& guard, bool stopping) {
    if (!guard.following) return;
    // The flag goes first, so that the woken guard finds it set. Clearing it needs no wake-up, as
    // the guard then polls with a timeout.
    __atomic_store_n(guard.following, stopping ? 1 : 0, __ATOMIC_SEQ_CST);
    const uint64_t one = 1;
    if (stopping) (void)write(guard.wake_fd, &one, sizeof one);
}

void stop_command_guard(CommandGuard& guard) {
    if (guard.pidfd >= 0) {
        // Sent through the pidfd, the signal cannot hit a stranger that was given the same pid. It
        // is SIGKILL because guard() ignores the gentler ones.
        syscall(SYS_pidfd_send_signal, guard.pidfd, SIGKILL, nullptr, 0);
        close(guard.pidfd);
    }
    guard.pidfd = -1;
}
