#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/clock.h"

namespace y4 {

// How long an accepted print job is remembered.
inline constexpr std::chrono::hours printedJobMemory{24};

// The print jobs accepted in the last 24 hours, shared by every print request. A job that
// is posted again within that time is refused, whatever became of its first attempt.
class PrintedJobs {
  public:
    explicit PrintedJobs(const Clock& clock = systemClock()) : clock_(clock) {}

    // Enters `job` unless it is already there; true when it was entered. One atomic step:
    // of two simultaneous calls with the same job exactly one gets true.
    bool enter(const std::string& job);

  private:
    const Clock& clock_;
    std::mutex mu_;
    std::unordered_map<std::string, Clock::time_point> forgetAt_;
};

}  // namespace y4
