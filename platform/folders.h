#pragma once

#include <filesystem>
#include <optional>

#include "platform/error.h"

namespace y4 {

// The user's configuration folder (roaming settings); none when the system cannot name it.
std::optional<std::filesystem::path> userConfigDir();

// The user's local data folder (browser profiles and other machine-bound state).
std::optional<std::filesystem::path> localDataDir();

// The user's Pictures folder, created when missing.
Result<std::filesystem::path> picturesDir();

// The folder for temporary files.
std::filesystem::path tempDir();

// Creates `path` and its missing parents with owner-only permissions.
Result<> createPrivateDirs(const std::filesystem::path& path);

}  // namespace y4
