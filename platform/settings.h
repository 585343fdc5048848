#pragma once

#include <optional>
#include <string>

#include "platform/folders.h"

namespace y4 {

// Where the lights' Bluetooth adapter is reached.
struct BluetoothSettings {
    // Y4_BLE_ADAPTER: the adapter by its BlueZ name; empty: the first one BlueZ lists.
    std::string adapter;
    // DBUS_SYSTEM_BUS_ADDRESS (not taken from the environment of a set-user-ID run); empty:
    // the system bus's usual socket.
    std::string systemBus;
};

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
    // Y4_BLE_ADAPTER and DBUS_SYSTEM_BUS_ADDRESS: the lights' Bluetooth adapter.
    BluetoothSettings bluetooth;
    // HOME, the XDG folders and TMPDIR: where the booth keeps its files.
    UserFolders folders;

    static BoothSettings fromEnvironment();
};

}  // namespace y4
