/*
 * Supplies one shared clock based on steady time, which changes to the system's date do not move.
 */
#include "platform/clock.h"

namespace y4 {

namespace {
class SteadyClock final : public Clock {
  public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
};
}  // namespace

const Clock& systemClock() {
    // Built on first use, and once even when several threads arrive together.
    static const SteadyClock clock;
    return clock;
}

}  // namespace y4
