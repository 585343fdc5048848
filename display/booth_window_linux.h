#pragma once

#include <string>

#include "platform/error.h"
#include "platform/quit_signal.h"

namespace y4 {

// Shows the booth page in the booth window until `stop` is raised (none) or the window
// fails; writes the ready line to `readyOutput` once the page reports itself ready.
Result<> displayBoothWindow(const std::string& pageAddress, QuitSignal& stop, int readyOutput);

}  // namespace y4
