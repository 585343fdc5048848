// The display without a window: it names the page address on standard output and waits for
// the quit signal. Used when Y4_DISPLAY is "none" (tests, servers without a screen).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "display/booth_display.h"
#include "display/edge_kiosk.h"

namespace y4 {

std::pair<bool, Result<>> runEmbeddedChildMode(int argc, char** argv) {
    (void)argc;
    (void)argv;
    return {false, {}};
}

Result<> openBoothDisplay(const std::string& pageAddress, QuitSignal& quit, bool edgeKiosk) {
    // "--edge-kiosk" shows the page in the kiosk browser, unless no display is wanted at all.
    const char* mode = std::getenv("Y4_DISPLAY");
    if (edgeKiosk && (mode == nullptr || std::string_view(mode) != "none")) {
        return runEdgeKiosk(pageAddress, quit);
    }
    std::printf("%s\n", pageAddress.c_str());
    std::fflush(stdout);
    quit.wait();
    return {};
}

}  // namespace y4
