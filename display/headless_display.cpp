// The display without a window: it names the page address on standard output and waits for
// the quit signal. Used when Y4_DISPLAY is "none" (tests, servers without a screen).
#include <cstdio>

#include "display/booth_display.h"

namespace y4 {

std::pair<bool, Result<>> runEmbeddedChildMode(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return {false, {}};
}

Result<> openBoothDisplay(const std::string& pageAddress, QuitSignal& quit, bool edgeKiosk) {
    (void)edgeKiosk;
    std::printf("%s\n", pageAddress.c_str());
    std::fflush(stdout);
    quit.wait();
    return {};
}

}  // namespace y4
