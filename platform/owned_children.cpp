/*
 * Guards one set of child ids with one mutex, shared by the starters, the owners and the reaper.
 */
#include "platform/owned_children.h"

#include <set>

namespace y4 {

namespace {

struct OwnedChildren {
    std::mutex mutex;
    std::set<int> ids;
};

// Used from any thread until the process ends, so never destroyed.
OwnedChildren& owned() {
    static OwnedChildren* children = new OwnedChildren;
    return *children;
}

}  // namespace

ChildStart::ChildStart() : lock_(owned().mutex) {}

void ChildStart::keep(int id) {
    // Takes no lock, because this object has held the mutex since its construction.
    owned().ids.insert(id);
}

void forgetChild(int id) {
    OwnedChildren& children = owned();
    std::lock_guard lock(children.mutex);
    children.ids.erase(id);
}

void collectUnowned(std::span<const int> ids, const std::function<void(int)>& collect) {
    OwnedChildren& children = owned();
    std::lock_guard lock(children.mutex);
    for (int id : ids) {
        if (!children.ids.contains(id)) {
            // Runs with the mutex held, so `collect` must not call `forgetChild` or create a
            // `ChildStart`: either would lock it again.
            collect(id);
        }
    }
}

}  // namespace y4
