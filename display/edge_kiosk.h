#pragma once

#include <string>

#include "platform/error.h"
#include "platform/quit_signal.h"
#include "platform/settings.h"

namespace y4 {

// The kiosk display: shows the page at `pageAddress` full screen in Microsoft Edge (on
// Linux: Edge where installed, else chromium), starts the browser again whenever it goes
// away, and runs until the quit signal is raised. Fails when the browser cannot be found or
// started, does not show the page in time, or closes before the page loaded three times in
// a row; the browser's processes have ended by then.
// On Linux the browser is the settings' kiosk browser; Windows takes Edge from its install
// folders.
Result<> runEdgeKiosk(const std::string& pageAddress, QuitSignal& quit,
                      const BoothSettings& settings);

}  // namespace y4
