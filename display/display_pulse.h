#pragma once

#include <atomic>
#include <cstdint>

namespace y4 {

// The sign that the booth's display supervision is running: every round of a supervision
// loop (the window's, the kiosk's, the headless wait) beats once. The booth's watchdog counts
// the beats; a loop stuck anywhere stops them.
class DisplayPulse {
  public:
    void beat() { beats_.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t beats() const { return beats_.load(std::memory_order_relaxed); }

  private:
    std::atomic<std::uint64_t> beats_{0};
};

// The process's one pulse.
inline DisplayPulse& displayPulse() {
    static DisplayPulse pulse;
    return pulse;
}

}  // namespace y4
