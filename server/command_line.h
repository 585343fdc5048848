#pragma once

#include <cstring>

namespace y4 {

// The edge-kiosk switch counts only as the one and only argument, spelled exactly.
inline bool edgeKioskRequested(int argc, const char* const* argv) {
    return argc == 2 && std::strcmp(argv[1], "--edge-kiosk") == 0;
}

}  // namespace y4
