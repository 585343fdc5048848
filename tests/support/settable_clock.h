#pragma once

#include <atomic>
#include <chrono>

#include "platform/clock.h"

namespace y4::test {

// A clock that stands still until a test moves it: sessions, lockouts and back-off are tested
// without waiting.
class SettableClock final : public Clock {
  public:
    time_point now() const override { return time_point(std::chrono::nanoseconds(ticks_.load())); }

    void advance(std::chrono::nanoseconds by) { ticks_ += by.count(); }

  private:
    // Starts far from zero so that a default-constructed time point lies in the past.
    std::atomic<std::chrono::nanoseconds::rep> ticks_{
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(24 * 365)).count()};
};

}  // namespace y4::test
