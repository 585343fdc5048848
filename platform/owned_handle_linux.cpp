/*
 * Closes owned descriptors and opens pipes on Linux.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/owned_handle.h"

namespace y4 {

// The value becomes -1 as it is handed to close, so repeated resets do nothing.
void OwnedHandle::reset() {
    if (value_ >= 0) {
        ::close(std::exchange(value_, -1));
    }
}

Result<PipeEnds> openPipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return fail(std::string("pipe: ") + std::strerror(errno));
    }
    return PipeEnds{OwnedHandle(ends[0]), OwnedHandle(ends[1])};
}

}  // namespace y4
