#include "printing/status_reader.h"

#include <algorithm>

namespace y4 {

Result<QueueStatus> StatusReader::read(const PrintScript& script, const std::string& queue) {
    std::unique_lock lock(mu_);
    while (true) {
        if (last_ && last_->queue == queue && clock_.now() - last_->startedAt < statusInterval) {
            return last_->status;
        }
        if (!running_) {
            break;
        }
        finished_.wait(lock);
    }
    running_ = true;
    const Clock::time_point startedAt = clock_.now();
    lock.unlock();
    // The script runs without the lock; later callers wait on `finished_` instead.
    Result<QueueStatus> status = run(script, queue);
    lock.lock();
    last_ = Reading{queue, startedAt, status};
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
