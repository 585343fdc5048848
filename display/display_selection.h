#pragma once

#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/quit_signal.h"

namespace y4 {

// One way of showing the booth page: runs until the display ends by itself or the quit
// signal is raised (none), or fails.
using DisplayRun = std::function<Result<>(const std::string& pageAddress, QuitSignal& quit)>;

// Chooses the display: the kiosk alone when `edgeKiosk` is set, else the embedded window and,
// when that fails while the booth is not closing, the kiosk in its place. Returns when the
// booth is to end; the error is what the operator is shown.
Result<> openBoothDisplay(const std::string& pageAddress, QuitSignal& quit, bool edgeKiosk,
                          const DisplayRun& embedded, const DisplayRun& edge);

}  // namespace y4
