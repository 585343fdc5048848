#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/error.h"
#include "printing/print_script.h"
#include "printing/printer_status.h"

namespace y4 {

// The least time between two runs of the status script.
inline constexpr std::chrono::seconds statusInterval{1};
// How long one status run may take: the answer must reach the page within seconds.
inline constexpr std::chrono::seconds statusScriptLimit{8};

// Reads a queue's state through the status mode of the print script, at most once per
// second however many ask: a reading younger than a second, counted from the end of its run,
// is handed out again. The caller that finds the reading older starts the one run; callers
// that come while it is under way share the latest reading of the queue, or, when there is
// none yet, wait for the run and take its reading whatever its age, failed or not.
class StatusReader {
  public:
    explicit StatusReader(const Clock& clock = systemClock()) : clock_(clock) {}

    // The state of `queue`; fails when the script fails, hangs or answers something unreadable.
    Result<QueueStatus> read(const PrintScript& script, const std::string& queue);

    // How many times the script has run (for tests and the benchmark).
    unsigned runs() const { return runs_.load(); }
    // How many callers wait for the run under way (for tests).
    unsigned waitingCallers() const { return waiting_.load(); }

  private:
    struct Reading {
        std::string queue;
        Clock::time_point endedAt;
        Result<QueueStatus> status;
    };

    Result<QueueStatus> run(const PrintScript& script, const std::string& queue);

    const Clock& clock_;
    std::mutex mu_;
    std::condition_variable finished_;
    bool running_ = false;
    // Counts the runs that have ended; a waiting caller waits for the count to pass its run's.
    std::uint64_t endedRuns_ = 0;
    std::optional<Reading> last_;
    std::atomic<unsigned> runs_{0};
    std::atomic<unsigned> waiting_{0};
};

}  // namespace y4
