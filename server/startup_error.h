#pragma once

#include "platform/error.h"
#include "platform/settings.h"

namespace y4 {

// Shows a failure that ends the booth to the operator and returns once it was seen: on
// standard error, and in a dialog when the settings name a display and ask for a window.
void startupError(const Error& error, const BoothSettings& settings);

}  // namespace y4
