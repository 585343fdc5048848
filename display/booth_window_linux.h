#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/quit_signal.h"

namespace y4 {

// The window child's own settings, read from its environment once at its start.
struct WindowSettings {
    // WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS holds --disable-gpu: no hardware acceleration.
    bool disableGpu = false;
    // Y4_WINDOW_MOCK_CAMERA is "1": WebKit's fake cameras (tests).
    bool mockCamera = false;
    // The local data folder (XDG_DATA_HOME or HOME), where WebKit keeps the page's data.
    std::optional<std::filesystem::path> localData;

    static WindowSettings fromEnvironment();
};

// Shows the booth page in the booth window until `stop` is raised (none) or the window
// fails; writes the ready line to `readyOutput` once the page reports itself ready.
Result<> displayBoothWindow(const std::string& pageAddress, QuitSignal& stop, int readyOutput,
                            const WindowSettings& settings);

}  // namespace y4
