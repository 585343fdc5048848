#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace y4 {

// Reads a whole small file.
Result<std::string> readWholeFile(const std::filesystem::path& path);

// Replaces the file at `target` in one step: writes `contents` to a new owner-only file named
// `tempPrefix`, random digits and ".tmp" in the same folder, makes it reach the disk, renames
// it over `target` and syncs the folder, so that once it returns a power cut leaves the new
// contents. The temporary name never outlives the call; on failure the old file is untouched.
Result<> replaceFile(const std::filesystem::path& target, std::string_view tempPrefix,
                     std::string_view contents);

// Removes the temporary files that `replaceFile` with `tempPrefix` left in `folder` when the
// process was killed between creating and renaming one: plain files named `tempPrefix`,
// digits and ".tmp", nothing else. Answers how many went; a missing folder has none.
std::size_t removeLeftoverReplacements(const std::filesystem::path& folder,
                                       std::string_view tempPrefix);

// Removes the plain files named `prefix`, one or more digits and `suffix` in `folder`;
// answers how many went.
std::size_t removeLeftoverFiles(const std::filesystem::path& folder, std::string_view prefix,
                                std::string_view suffix);

}  // namespace y4
