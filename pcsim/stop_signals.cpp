#include "pcsim/stop_signals.hpp"

#include <csignal>
#include <initializer_list>

namespace {

// Set by the handler, which has no other way to tell than a flag at namespace scope.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t caught = 0;

void on_stop_signal(int sig) {
    // A later signal does not replace the first, so the number reported stays the same.
    if (caught == 0) caught = sig;
}

}  // namespace

void catch_stop_signals() {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction before {};
        sigaction(sig, nullptr, &before);
        if (before.sa_handler == SIG_IGN) continue;
        struct sigaction a {};
        a.sa_handler = on_stop_signal;
        sigemptyset(&a.sa_mask);
        a.sa_flags = SA_RESTART;
        sigaction(sig, &a, nullptr);
    }
}

int stop_signal() {
    return caught;
}
