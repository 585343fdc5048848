#pragma once

#include <functional>
#include <mutex>
#include <span>

namespace y4 {

// The children that parts of this process wait for themselves: the print script and the other
// programs of the process runner, the window child, the kiosk browser. The orphan reaper
// (`OrphanReaper`) collects every other ended child; so that it never takes the exit status
// of one of these, a child is recorded before it can be seen to end, and forgotten only once
// its owner has collected it.

// Holds the record while a child is started: no ended child is collected meanwhile, so the
// one started here can never be taken for an orphan before it is recorded.
class ChildStart {
  public:
    ChildStart();
    ChildStart(const ChildStart&) = delete;
    ChildStart& operator=(const ChildStart&) = delete;

    // Records the started child `id` as one its starter waits for.
    void keep(int id);

  private:
    std::unique_lock<std::mutex> lock_;
};

// The owner has collected `id` (or leaves it to the reaper): no part waits for it any more.
void forgetChild(int id);

// Calls `collect` for each of `ids` that no part of this process waits for, with the record
// held, so that no child is started or forgotten between the look and the collection.
void collectUnowned(std::span<const int> ids, const std::function<void(int)>& collect);

}  // namespace y4
