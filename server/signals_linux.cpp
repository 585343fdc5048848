#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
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

// What a termination request does right now. The watcher reads it under the lock, so a
// phase change never races with a request.
struct SignalPhase {
    std::mutex mutex;
    QuitSignal* quit = nullptr;  // raise this one
    bool endsProcess = true;     // else, when nothing is to be raised: end now or keep it
    int exitCode = 1;
    bool kept = false;
};

// The watcher outlives every other part of the process, so its state is never destroyed.
SignalPhase& phase() {
    static SignalPhase* state = new SignalPhase;
    return *state;
}

[[noreturn]] void endProcess(int exitCode) {
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void onTerminationRequest() {
    SignalPhase& p = phase();
    std::lock_guard lock(p.mutex);
    if (p.quit != nullptr) {
        p.quit->raise();
    } else if (p.endsProcess) {
        endProcess(p.exitCode);
    } else {
        p.kept = true;
    }
}

}  // namespace

TerminationSignalWatcher::TerminationSignalWatcher() {
    sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    phase();  // created before any request can arrive
    thread_ = std::jthread([set](std::stop_token stop) {
        // The wait wakes now and then, so a stop request is seen without a signal of its own.
        const timespec pause{.tv_sec = 0, .tv_nsec = 200'000'000};
        while (!stop.stop_requested()) {
            if (sigtimedwait(&set, nullptr, &pause) > 0) {
                onTerminationRequest();
            }
        }
    });
}

void ignoreBrokenPipes() {
    ::signal(SIGPIPE, SIG_IGN);
}

void deferTerminationSignals() {
    SignalPhase& p = phase();
    std::lock_guard lock(p.mutex);
    p.endsProcess = false;
}

void endOnTerminationSignals(int exitCode) {
    SignalPhase& p = phase();
    std::lock_guard lock(p.mutex);
    if (p.kept) {
        endProcess(exitCode);
    }
    p.quit = nullptr;
    p.endsProcess = true;
    p.exitCode = exitCode;
}

QuitOnTerminationSignals::QuitOnTerminationSignals(QuitSignal& quit) {
    SignalPhase& p = phase();
    std::lock_guard lock(p.mutex);
    p.quit = &quit;
    p.endsProcess = false;
    if (p.kept) {
        p.kept = false;
        quit.raise();
    }
}

QuitOnTerminationSignals::~QuitOnTerminationSignals() {
    SignalPhase& p = phase();
    std::lock_guard lock(p.mutex);
    p.quit = nullptr;
}

}  // namespace y4
