#pragma once

#include <optional>
#include <string>

namespace y4 {

// What the environment tells the booth, read once when it starts and handed from there to
// the parts that need it.
struct BoothSettings {
    // Y4_ADMIN_CODE as it stands; none when the variable is not set.
    std::optional<std::string> adminCode;
    // Y4_DISPLAY is "none": no window; the page address goes to standard output.
    bool headless = false;
    // DISPLAY or WAYLAND_DISPLAY names a display, where a dialog can be shown.
    bool desktop = false;
    // Y4_KIOSK_BROWSER: the kiosk's browser, a path or a name looked up on `searchPath`;
    // empty: the usual candidates.
    std::string kioskBrowser;
    // PATH; "/usr/local/bin:/usr/bin:/bin" when it is not set.
    std::string searchPath = "/usr/local/bin:/usr/bin:/bin";
    // Y4_BLE_ADAPTER: the lights' adapter by its BlueZ name; empty: the first one BlueZ lists.
    std::string bleAdapter;

    static BoothSettings fromEnvironment();
};

}  // namespace y4
