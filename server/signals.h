#pragma once

#include "server/quit_signal.h"

namespace y4 {

// Makes the termination requests of the system (Ctrl+C, a polite kill) raise `quit`, so that
// every end of the booth is the orderly one.
void raiseOnTerminationSignals(QuitSignal& quit);

// Keeps those requests away from every thread started after this call, so that only the
// watcher of `raiseOnTerminationSignals` receives them. Called first thing in main.
void holdTerminationSignals();

}  // namespace y4
