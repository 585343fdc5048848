#pragma once

#include <string>
#include <utility>

#include "platform/error.h"
#include "platform/quit_signal.h"

namespace y4 {

// When the command line selects the embedded-window child, runs it: returns whether it was
// selected, and its error.
std::pair<bool, Result<>> runEmbeddedChildMode(int argc, char** argv);

// Shows the booth page at `pageAddress` until the quit signal is raised or the display
// ends by itself; returns the display's error.
Result<> openBoothDisplay(const std::string& pageAddress, QuitSignal& quit, bool edgeKiosk);

}  // namespace y4
