#include "printing/status_reader.h"

#include <algorithm>
#include <cstdint>

namespace y4 {

Result<QueueStatus> StatusReader::read(const PrintScript& script, const std::string& queue) {
    std::unique_lock lock(mu_);
    while (true) {
        const bool known = last_ && last_->queue == queue;
        if (known && clock_.now() - last_->endedAt < statusInterval) {
            return last_->status;
        }
        if (!running_) {
            break;
        }
        // A run is under way: callers with a reading of this queue take it (at most a second
        // and one run old); the others wait for the run and take its reading, however long it
        // took and whether it failed, so that the callers of one run never start another.
        if (known) {
            return last_->status;
        }
        const std::uint64_t awaited = endedRuns_ + 1;
        ++waiting_;
        finished_.wait(lock, [&] { return endedRuns_ >= awaited; });
        --waiting_;
        if (last_->queue == queue) {
            return last_->status;
        }
        // That run read another queue (the choice changed meanwhile): round again.
    }
    running_ = true;
    lock.unlock();
    // The script runs without the lock; later callers wait on `finished_` instead.
    Result<QueueStatus> status = run(script, queue);
    lock.lock();
    last_ = Reading{queue, clock_.now(), status};
    ++endedRuns_;
    running_ = false;
    lock.unlock();
    finished_.notify_all();
    return status;
}

Result<QueueStatus> StatusReader::run(const PrintScript& script, const std::string& queue) {
    ++runs_;
    PrintScript limited = script;
    limited.limit = std::min<std::chrono::milliseconds>(script.limit, statusScriptLimit);
    ShellOutcome outcome = shell(limited, "status", queue, "");
    if (!outcome.status) {
        return std::unexpected(outcome.status.error());
    }
    return parseQueueStatus(outcome.output);
}

}  // namespace y4
