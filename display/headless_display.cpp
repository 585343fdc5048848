// The display without a window: it names the page address on standard output and waits for
// the quit signal. Used when Y4_DISPLAY is "none" (tests, servers without a screen).
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "display/booth_display.h"
#include "display/display_selection.h"
#include "display/edge_kiosk.h"
#include "display/window_supervisor.h"

namespace y4 {

bool headlessDisplayRequested() {
    const char* mode = std::getenv("Y4_DISPLAY");
    return mode != nullptr && std::string_view(mode) == "none";
}

Result<> runHeadlessDisplay(const std::string& pageAddress, QuitSignal& quit) {
    std::printf("%s\n", pageAddress.c_str());
    std::fflush(stdout);
    quit.wait();
    return {};
}

Result<> showBoothDisplay(const std::string& pageAddress, QuitSignal& quit, bool edgeKiosk) {
    if (headlessDisplayRequested()) {
        return runHeadlessDisplay(pageAddress, quit);
    }
    return openBoothDisplay(pageAddress, quit, edgeKiosk, runBoothWindow, runEdgeKiosk);
}

}  // namespace y4
