#include "printing/status_reader.h"

#include <algorithm>

namespace y4 {

Result<QueueStatus> StatusReader::read(const PrintScript& script, const std::string& queue) {
    std::unique_lock lock(mu_);
    while (true) {
        const bool known = last_ && last_->queue == queue;
        if (known && clock_.now() - last_->startedAt < statusInterval) {
            return last_->status;
        }
        if (!running_) {
            break;
        }
        // A run is under way: its caller waits for it, the others take the latest reading of
        // this queue (at most a second and one run old) or, without one, wait as well.
        if (known) {
            return last_->status;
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
