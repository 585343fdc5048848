/*
 * Builds the booth's settings from environment variables. A small helper keeps an unset variable
 * apart from an empty one, and each setting then decides whether that difference matters.
 */
#include <cstdlib>
#include <string_view>

#include "platform/settings.h"

namespace y4 {

namespace {

std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // Copied, because a later change to the environment may invalidate the pointer.
    return std::string(value);
}

}  // namespace

BoothSettings BoothSettings::fromEnvironment() {
    BoothSettings settings;
    settings.adminCode = variable("Y4_ADMIN_CODE");
    // An unset variable is unequal to "none", so it leaves this false.
    settings.headless = variable("Y4_DISPLAY") == "none";
    settings.desktop = !variable("DISPLAY").value_or("").empty() ||
                       !variable("WAYLAND_DISPLAY").value_or("").empty();
    settings.kioskBrowser = variable("Y4_KIOSK_BROWSER").value_or("");
    // A PATH that is set but empty replaces the default.
    if (auto searchPath = variable("PATH")) {
        settings.searchPath = *searchPath;
    }
    settings.bluetooth.adapter = variable("Y4_BLE_ADAPTER").value_or("");
    // Like sd-bus itself: a set-user-ID run does not let its caller choose the system bus.
    if (const char* bus = ::secure_getenv("DBUS_SYSTEM_BUS_ADDRESS")) {
        settings.bluetooth.systemBus = bus;
    }
    settings.folders = UserFolders::fromEnvironment();
    return settings;
}

}  // namespace y4
