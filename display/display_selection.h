#pragma once

#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/quit_signal.h"

namespace y4 {

// One way of showing the booth page: runs until the display ends by itself or the quit
// signal is raised (none), or fails.
using DisplayRun = std::function<Result<>(const std::string& pageAddress, QuitSignal& quit)>;

// Which display the booth starts with: the embedded window (the kiosk takes over when it
// fails), or the kiosk alone (the command line's --edge-kiosk).
enum class DisplayChoice { windowThenKiosk, kioskOnly };

// Opens the display `choice` names: with `windowThenKiosk` the kiosk runs when the window
// fails while the booth is not closing. Returns when the booth is to end; the error is what
// the operator is shown.
Result<> openBoothDisplay(const std::string& pageAddress, QuitSignal& quit, DisplayChoice choice,
                          const DisplayRun& embedded, const DisplayRun& edge);

}  // namespace y4
