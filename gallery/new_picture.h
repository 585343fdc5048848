#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "platform/confined_dir.h"
#include "platform/file.h"

namespace y4 {

// Why a new picture could not be stored: no file or no free name for it, or its bytes did
// not reach the disk.
enum class PictureFailure { create, write };

// Stores a new picture in `folder` so that a power cut at any moment never leaves a part of
// it under a final name: `write` fills a file under a name in progress (`isPictureInProgress`),
// whose bytes then reach the disk; the file takes the first free name of up to `attempts`
// names from `nextName` (renamed without replacing, so nothing is overwritten), and the
// folder's new entry reaches the disk. Answers the final name; on failure nothing of the
// picture stays.
std::expected<std::string, PictureFailure> storeNewPicture(
    const ConfinedDir& folder, const std::function<FileResult<>(File&)>& write,
    const std::function<std::optional<std::string>()>& nextName, int attempts);

}  // namespace y4
