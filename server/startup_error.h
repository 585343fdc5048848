#pragma once

#include "platform/error.h"
#include "platform/settings.h"

namespace y4 {

// Shows a failure that ends the booth to the operator and returns once it was seen: on
// standard error, and in a dialog when the settings name a display and ask for a window.
// Under a service manager (the user unit) no dialog waits for a click: the booth ends at once,
// and the manager shows the reason with the unit's state and keeps it in the log.
void startupError(const Error& error, const BoothSettings& settings,
                  bool underServiceManager = false);

}  // namespace y4
