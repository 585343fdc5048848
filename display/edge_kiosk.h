#pragma once

#include <string>

#include "platform/error.h"
#include "server/quit_signal.h"

namespace y4 {

// The kiosk browser as a display run: the booth page full screen in Microsoft Edge (or the
// system's Chromium) until the quit signal is raised or the browser ends.
Result<> runEdgeKiosk(const std::string& pageAddress, QuitSignal& quit);

}  // namespace y4
