#pragma once

#include <filesystem>
#include <optional>

#include "platform/error.h"

namespace y4 {

// The user's folders as the environment names them, read once when the booth starts and
// handed from there to the parts that keep files. Only absolute paths count.
struct UserFolders {
    // HOME.
    std::optional<std::filesystem::path> home;
    // The configuration folder (roaming settings): XDG_CONFIG_HOME, else HOME/.config.
    std::optional<std::filesystem::path> config;
    // The local data folder (browser profiles and other machine-bound state): XDG_DATA_HOME,
    // else HOME/.local/share.
    std::optional<std::filesystem::path> localData;
    // XDG_PICTURES_DIR when the environment names it; else `picturesDir` looks further.
    std::optional<std::filesystem::path> pictures;
    // The folder for temporary files: TMPDIR, else /tmp.
    std::filesystem::path temp = "/tmp";

    static UserFolders fromEnvironment();
};

// The user's Pictures folder, created when missing: XDG_PICTURES_DIR, else the entry in the
// configuration folder's user-dirs.dirs (read on every call: the desktop may move it), else
// HOME/Pictures.
Result<std::filesystem::path> picturesDir(const UserFolders& folders);

// Creates `path` and its missing parents with owner-only permissions.
Result<> createPrivateDirs(const std::filesystem::path& path);

}  // namespace y4
