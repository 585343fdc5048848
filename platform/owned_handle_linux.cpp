#include <unistd.h>

#include "platform/owned_handle.h"

namespace y4 {

void OwnedHandle::reset() {
    if (value_ >= 0) {
        ::close(std::exchange(value_, -1));
    }
}

}  // namespace y4
