#include "display/display_selection.h"
#include "display/display_late.h"
#include "platform/platform_texts.h"

#include <memory>

namespace y4 {

Result<> openBoothDisplay(const std::string& pageAddress, QuitSignal& quit, DisplayChoice choice,
                          const DisplayRun& embedded, const DisplayRun& edge) {
    if (choice == DisplayChoice::kioskOnly) {
        return edge(pageAddress, quit);
    }
    Result<> window = embedded(pageAddress, quit);
    if (window) {
        return {};
    }
    // A window that fails while the booth is being closed is no failure of the booth.
    if (quit.raised()) {
        return {};
    }
    Result<> kiosk = edge(pageAddress, quit);
    if (kiosk) {
        return {};
    }
    Error combined{"Kunde inte visa fotobåset.\n\nInbyggt fönster: " + window.error().message +
                   std::string(platformTexts.displayKioskPart) + kiosk.error().message};
    combined.cause = std::make_shared<const Error>(kiosk.error());
    // Late is what may pass: a window that came up late, then a kiosk that is missing, is
    // worth another start once the computer has settled.
    if (cameLate(window.error()) || cameLate(kiosk.error())) {
        combined.identity = &displayCameLate;
    }
    return std::unexpected(std::move(combined));
}

}  // namespace y4
