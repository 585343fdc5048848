#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/clock.h"

namespace y4 {

// How long an accepted print job is remembered.
inline constexpr std::chrono::hours printedJobMemory{24};

// A print job of the booth that the spooler took: the page's identifier (X-Y4-Job) and the
// spooler's number for it on `queue`.
struct SpooledJob {
    std::string job;
    std::string queue;
    std::string spoolerId;
};

// The print jobs accepted in the last 24 hours, shared by every print request. A job that
// is posted again within that time is refused, whatever became of its first attempt, unless
// the spooler was seen to give it up (`release`).
class PrintedJobs {
  public:
    explicit PrintedJobs(const Clock& clock = systemClock()) : clock_(clock) {}

    // Enters `job` unless it is already there; true when it was entered. One atomic step:
    // of two simultaneous calls with the same job exactly one gets true.
    bool enter(const std::string& job);
    // Keeps the spooler's number of an entered job.
    void spooled(const std::string& job, const std::string& queue, const std::string& spoolerId);
    // The jobs with a spooler number on `queue`.
    std::vector<SpooledJob> spooledOn(const std::string& queue) const;
    // Lets `job` be entered again: the spooler aborted or cancelled it, so nothing was
    // printed. It stays listed with its number until it is entered again.
    void release(const std::string& job);

  private:
    struct Entry {
        Clock::time_point forgetAt;
        std::string queue;
        std::string spoolerId;
        bool released = false;
    };

    const Clock& clock_;
    mutable std::mutex mu_;
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace y4
