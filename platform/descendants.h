#pragma once

#include <chrono>
#include <thread>

namespace y4 {

// What the booth's display starts (the window child, its browser engine's helpers, a session
// or accessibility bus the engine had started for it, a kiosk browser) ends with the booth.

// Makes this process the one that inherits the orphans among its descendants (a bus daemon
// that detached itself, the helpers of a window child that crashed), so that they stay below
// it and can be ended with it. A no-op where the system keeps such processes in a job object.
void adoptOrphans();

// While it lives, the adopted orphans are collected soon after they end (within about
// `interval`), so that none stays a zombie (holding its process id) for the rest of a booth's
// evening. Children a part of this process waits for itself (platform/owned_children.h) are
// left to their owners. Made after `adoptOrphans`, and gone before `endDescendants`. Nothing
// to do where ended processes leave nothing behind for their parent.
class OrphanReaper {
  public:
    explicit OrphanReaper(std::chrono::milliseconds interval = std::chrono::milliseconds(500));
    // Stops the collecting and joins its thread.
    ~OrphanReaper();
    OrphanReaper(const OrphanReaper&) = delete;
    OrphanReaper& operator=(const OrphanReaper&) = delete;

  private:
    std::jthread thread_;
};

// Ends every process below this one: each is asked to end (SIGTERM), those still there after
// `grace` are killed, and the call returns when none is left (or, killed ones that never go,
// after a second `grace`). Called once the booth has ended, with no other thread waiting for
// a child of its own.
void endDescendants(std::chrono::milliseconds grace);

}  // namespace y4
