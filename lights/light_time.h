#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "platform/clock.h"

namespace y4 {

// The clock and the timed waits of the lights: back-off, link checks, scan timers and the
// send wait. Tests substitute a time they move by hand.
class Timebase : public Clock {
  public:
    // Waits on `signal` (with `lock` held) until `ready()` holds or `deadline` has passed;
    // returns `ready()`.
    virtual bool waitUntil(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                           time_point deadline, const std::function<bool()>& ready) const = 0;
};

const Timebase& systemTimebase();

}  // namespace y4
