#include <pthread.h>
#include <signal.h>

#include <thread>

#include "server/signals.h"

namespace y4 {

namespace {
sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}  // namespace

void holdTerminationSignals() {
    sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void raiseOnTerminationSignals(QuitSignal& quit) {
    // The watcher lives as long as the process; the quit signal outlives every raise because
    // the process ends right after the booth does.
    std::thread([&quit] {
        sigset_t set = terminationSignals();
        for (;;) {
            int received = 0;
            if (sigwait(&set, &received) == 0) {
                quit.raise();
            }
        }
    }).detach();
}

}  // namespace y4
