#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace y4 {

// A one-shot notification: the first raise wakes every watcher, later raises do nothing.
// Raising never blocks for longer than a lock held only around a flag.
class QuitSignal {
  public:
    void raise() {
        {
            std::lock_guard lock(mutex_);
            if (raised_) {
                return;
            }
            raised_ = true;
        }
        changed_.notify_all();
    }

    bool raised() const {
        std::lock_guard lock(mutex_);
        return raised_;
    }

    void wait() const {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return raised_; });
    }

    // True when raised within `timeout`.
    bool waitFor(std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] { return raised_; });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool raised_ = false;
};

}  // namespace y4
