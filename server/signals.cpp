// The phases of the process that decide what a termination request does; each system's
// layer (signals_linux.cpp, signals_windows.cpp) delivers the requests.
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "server/signals.h"
#include "server/termination_request.h"

namespace y4 {

namespace {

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

}  // namespace

void prepareTerminationRequests() {
    phase();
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
