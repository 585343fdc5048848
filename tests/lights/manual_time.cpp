/*
 * Keeps a clock that stands still until a test moves it, and a list of the threads waiting on it
 * with their deadlines. A test waits for the expected deadline to appear and then moves the clock
 * there. The order matters: if the clock moved before a worker had read it, the worker would count
 * its wait from the later time. One mutex guards both the clock and the list.
 */
#include "tests/lights/manual_time.h"

#include <algorithm>

namespace y4::test {

ManualTime::ManualTime()
    : start_(std::chrono::steady_clock::time_point(std::chrono::hours(1))), now_(start_) {}

Clock::time_point ManualTime::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

// The caller holds `lock`. Returns what ready() last said, so false means that the deadline came
// first.
bool ManualTime::waitUntil(std::condition_variable& signal, std::unique_lock<std::mutex>& lock,
                           time_point deadline, const std::function<bool()>& ready) const {
    const auto self = std::this_thread::get_id();
    {
        std::lock_guard guard(mutex_);
        sleepers_.emplace(self, deadline);
    }
    // The caller's signal wakes the thread at once; the manual time is looked at every
    // millisecond of real time.
    bool done = ready();
    // mutex_ is not held here, so ready() may read the manual time itself.
    while (!done && now() < deadline) {
        signal.wait_for(lock, std::chrono::milliseconds(1));
        done = ready();
    }
    std::lock_guard guard(mutex_);
    auto range = sleepers_.equal_range(self);
    // Removes a single entry, even if this thread has entered the same deadline more than once.
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == deadline) {
            sleepers_.erase(it);
            break;
        }
    }
    return done;
}

void ManualTime::advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
}

void ManualTime::set(time_point to) {
    std::lock_guard lock(mutex_);
    now_ = to;
}

std::size_t ManualTime::sleepersAt(time_point deadline) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::ranges::count_if(
        sleepers_, [&](const auto& entry) { return entry.second == deadline; }));
}

bool ManualTime::waitForSleeper(time_point deadline, std::chrono::milliseconds limit) const {
    return waitForSleeper(deadline, 1, limit);
}

// Waits in real time for at least `count` threads with exactly this deadline.
bool ManualTime::waitForSleeper(time_point deadline, std::size_t count,
                                std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    while (sleepersAt(deadline) < count) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool ManualTime::waitForNoSleepers(std::chrono::milliseconds limit) const {
    auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (sleepers_.empty()) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Reads the clock once, so the deadline waited for is the one it is set to. If no sleeper turns
// up, the clock stays where it was.
bool ManualTime::advanceToSleeper(std::chrono::milliseconds fromNow) {
    auto deadline = now() + fromNow;
    if (!waitForSleeper(deadline)) {
        return false;
    }
    set(deadline);
    return true;
}

}  // namespace y4::test
