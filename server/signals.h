#pragma once

#include <thread>

#include "platform/quit_signal.h"

namespace y4 {

// The termination requests of the system (Ctrl+C, a polite kill) go to one watcher thread for
// the whole life of the process. What a request does depends on the phase the process is in:
// it ends the process at once, waits for the booth, or raises the booth's quit signal, so
// that every end of a running booth is the orderly one.

// Keeps those requests away from every other thread and runs the watcher while it lives. Until
// told otherwise a request ends the process at once with exit code 1. Made first thing in main,
// before any other thread exists.
class TerminationSignalWatcher {
  public:
    TerminationSignalWatcher();
    // Stops the watcher and joins it.
    ~TerminationSignalWatcher() = default;
    TerminationSignalWatcher(const TerminationSignalWatcher&) = delete;
    TerminationSignalWatcher& operator=(const TerminationSignalWatcher&) = delete;

  private:
    std::jthread thread_;
};

// From now on a request is kept until the booth's quit signal is in place
// (`QuitOnTerminationSignals`), which it then raises at once.
void deferTerminationSignals();

// From now on a request ends the process at once with `exitCode`; one that was kept does so
// right away.
void endOnTerminationSignals(int exitCode);

// While it lives, a request raises `quit`. Once it is gone the watcher never touches `quit`
// again, and requests are kept as with `deferTerminationSignals`.
class QuitOnTerminationSignals {
  public:
    explicit QuitOnTerminationSignals(QuitSignal& quit);
    ~QuitOnTerminationSignals();
    QuitOnTerminationSignals(const QuitOnTerminationSignals&) = delete;
    QuitOnTerminationSignals& operator=(const QuitOnTerminationSignals&) = delete;
};

// Makes writes to a closed pipe or socket fail with an error instead of ending the process.
void ignoreBrokenPipes();

}  // namespace y4
