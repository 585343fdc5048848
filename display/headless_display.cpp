// The display without a window: it names the page address on standard output and waits for
// the quit signal. Used when Y4_DISPLAY is "none" (tests, servers without a screen).
#include <cstdio>

#include "display/booth_display.h"
#include "display/display_pulse.h"
#include "display/display_selection.h"
#include "display/edge_kiosk.h"
#include "display/window_supervisor.h"

namespace y4 {

Result<> runHeadlessDisplay(const std::string& pageAddress, QuitSignal& quit) {
    std::printf("%s\n", pageAddress.c_str());
    std::fflush(stdout);
    // Wakes now and then only to show the watchdog that the display's wait goes on.
    do {
        displayPulse().beat();
    } while (!quit.waitFor(std::chrono::milliseconds(250)));
    return {};
}

Result<> showBoothDisplay(const std::string& pageAddress, QuitSignal& quit, DisplayChoice choice,
                          const BoothSettings& settings) {
    if (settings.headless) {
        return runHeadlessDisplay(pageAddress, quit);
    }
    auto kiosk = [&settings](const std::string& address, QuitSignal& kioskQuit) {
        return runEdgeKiosk(address, kioskQuit, settings);
    };
    return openBoothDisplay(pageAddress, quit, choice, runBoothWindow, kiosk);
}

}  // namespace y4
