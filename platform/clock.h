#pragma once

#include <chrono>

namespace y4 {

// The time source of everything that expires (sessions, lockouts, print jobs, back-off).
// Production code uses `systemClock()`; tests pass a clock they move by hand.
class Clock {
  public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual time_point now() const = 0;
};

const Clock& systemClock();

}  // namespace y4
