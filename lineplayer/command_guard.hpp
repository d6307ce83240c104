#pragma once
// The command's guard: a small process that outlives the player by a moment. When the player
// dies, whatever kills it (SIGKILL too), the guard ends the command's whole process group:
// SIGTERM, and SIGKILL after 2 s to what is left. While the player is stopped because the
// command stopped (Ctrl-Z), the guard watches the command and continues the player when the
// command is continued by anyone else, so that the two never part.
//
// The guard is no child of the player's (it is started through a second fork): the player's one
// child stays the command, whose ending and CPU time the player waits for, and whom tests find
// as the player's child. So it hears of the player's death not by the parent-death signal
// (which only a child can ask for) but through a pidfd of the player, which becomes readable
// when the player has died, as the kernel's pidfd_open(2) has it.
#include <sys/types.h>

struct CommandGuard {
    int pidfd = -1;            // the guard's, for the signal at the end
    int wake_fd = -1;          // an eventfd: the player asks the guard to watch the stopped command
    int* following = nullptr;  // shared: 1 while the player stops with the command
};

// Started once the command runs as the process group `group` (its leader's pid). Without the
// kernel's pidfds there is no guard (the player works on without one).
CommandGuard start_command_guard(pid_t group);
// The player stops with the command from now, or has been continued (from a signal handler:
// system calls only).
void guard_follow_stop(const CommandGuard& guard, bool stopping);
// At the player's end, the command gone: the guard goes too.
void stop_command_guard(CommandGuard& guard);
