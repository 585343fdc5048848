#pragma once

#include <utility>

#include "platform/error.h"

namespace y4 {

// A handle of the operating system (a file descriptor on Linux) that one object owns and
// closes when it goes.
class OwnedHandle {
  public:
    OwnedHandle() = default;
    explicit OwnedHandle(int value) : value_(value) {}
    OwnedHandle(OwnedHandle&& other) noexcept : value_(std::exchange(other.value_, -1)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            value_ = std::exchange(other.value_, -1);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { reset(); }

    int get() const { return value_; }
    bool valid() const { return value_ >= 0; }
    // Gives the handle up without closing it.
    int release() { return std::exchange(value_, -1); }
    // Closes the handle, if any.
    void reset();

  private:
    int value_ = -1;
};

// The two ends of a pipe.
struct PipeEnds {
    OwnedHandle read;
    OwnedHandle write;
};

// Opens a pipe whose ends both close on exec.
Result<PipeEnds> openPipe();

}  // namespace y4
