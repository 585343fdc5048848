#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/error.h"
#include "platform/file.h"
#include "platform/owned_handle.h"

namespace y4 {

// A file just created for writing, and the name it was created under.
struct NewFile {
    std::filesystem::path path;
    OwnedHandle handle;
};

// Creates a new owner-only file `prefix` + random digits (of `randomBytes` bytes) + `suffix`
// in `folder` for writing, never following a link and drawing other digits while a name is
// taken.
Result<NewFile> createUniqueFile(const std::filesystem::path& folder, std::string_view prefix,
                                 std::string_view suffix, std::size_t randomBytes);

// Creates the new owner-only file `path` for writing, never following a link; an
// alreadyExists failure when the name is taken in any form.
FileResult<OwnedHandle> createNewFile(const std::filesystem::path& path);

// Writes all of `bytes` to `handle`.
Result<> writeAllTo(const OwnedHandle& handle, std::string_view bytes,
                    const std::filesystem::path& path);

}  // namespace y4
