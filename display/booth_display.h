#pragma once

#include <string>
#include <utility>

#include "display/display_selection.h"
#include "platform/error.h"
#include "platform/quit_signal.h"
#include "platform/settings.h"

namespace y4 {

// When the command line selects the embedded-window child, runs it: returns whether it was
// selected, and its error.
std::pair<bool, Result<>> runEmbeddedChildMode(int argc, char** argv);

// The display without a window: names the page address on standard output and waits for the
// quit signal.
Result<> runHeadlessDisplay(const std::string& pageAddress, QuitSignal& quit);

// Shows the booth page at `pageAddress` until the quit signal is raised or the display ends
// by itself: headless when the settings ask for it, else the embedded window with the kiosk
// as its fallback. Returns the display's error.
Result<> showBoothDisplay(const std::string& pageAddress, QuitSignal& quit, DisplayChoice choice,
                          const BoothSettings& settings);

}  // namespace y4
