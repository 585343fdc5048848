#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "lights/light_time.h"

namespace y4::test {

// A time that stands still until the test moves it. Waiting threads register the deadline
// they sleep towards, so a test can see what a worker is waiting for before moving on.
class ManualTime final : public Timebase {
  public:
    ManualTime();
    time_point now() const override;
    bool waitUntil(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                   time_point deadline, const std::function<bool()>& ready) const override;

    void advance(std::chrono::milliseconds by);
    void set(time_point to);
    // Waits (in real time, at most `limit`) until some thread sleeps towards `deadline`.
    bool waitForSleeper(time_point deadline, std::size_t count,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    bool waitForSleeper(time_point deadline,
                        std::chrono::milliseconds limit = std::chrono::seconds(30)) const;
    // Moves the time to the deadline of a sleeper after waiting for it to sleep.
    bool advanceToSleeper(std::chrono::milliseconds fromNow);
    std::size_t sleepersAt(time_point deadline) const;
    // Waits (in real time) until no thread sleeps any more.
    bool waitForNoSleepers(std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    time_point start() const { return start_; }

  private:
    mutable std::mutex mutex_;
    time_point start_;
    time_point now_;
    mutable std::multimap<std::thread::id, time_point> sleepers_;
};

}  // namespace y4::test
