#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

#include "platform/service_manager.h"

namespace y4 {

// What a guest needs of a running booth, as the watchdog looks at it.
struct BoothLiveness {
    // Whether the service answers a page's request within the time given.
    std::function<bool(std::chrono::milliseconds)> serves;
    // The display supervision's beats so far (see display/display_pulse.h).
    std::function<std::uint64_t()> displayBeats;
};

// Tells the service manager that the booth is ready once the service answers and the display
// supervision runs, and, while the manager watches, that it is still alive each time both
// hold again. A booth that stops serving or whose display supervision is stuck falls silent,
// and the manager ends it. Without a manager nothing runs.
class BoothWatchdog {
  public:
    BoothWatchdog(const ServiceManager& manager, BoothLiveness liveness);
    // Stops looking and joins; says nothing more to the manager.
    ~BoothWatchdog() = default;
    BoothWatchdog(const BoothWatchdog&) = delete;
    BoothWatchdog& operator=(const BoothWatchdog&) = delete;

    // How often the booth is looked at: three times per watchdog interval, so one late round
    // is no silence; twice a second while the manager only waits for readiness.
    static std::chrono::milliseconds roundFor(const ServiceManager& manager);

  private:
    std::jthread thread_;
};

}  // namespace y4
