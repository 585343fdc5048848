#pragma once

#include <filesystem>
#include <string_view>

#include "platform/error.h"
#include "platform/owned_handle.h"
#include "platform/temp_file.h"

namespace y4 {

// What the booth confirms as stored must survive a power cut. The system keeps written data
// in its cache until the file is synced, and a new name, a rename or a removal in a folder
// until that folder is synced; every write the booth confirms goes through these calls (the
// confined folders of the gallery through `File::sync` and `ConfinedDir::sync`).

// Makes the data of the open file `handle` (at `path`, for the message) reach the disk.
Result<> syncHandle(const OwnedHandle& handle, const std::filesystem::path& path);

// Makes the entries of the folder at `path` (new names, renames, removals) reach the disk.
Result<> syncFolder(const std::filesystem::path& path);

// Creates `path` and its missing parents with owner-only permissions (`createPrivateDirs`)
// and syncs each new folder into its parent, so that what goes into it later is not lost
// with it.
Result<> createDirsDurably(const std::filesystem::path& path);

// Closes `handle`, reporting what the close itself reported.
Result<> closeHandle(OwnedHandle& handle, const std::filesystem::path& path);

// Writes all of `bytes` to the new file, makes them reach the disk and closes it.
Result<> writeDurably(NewFile& file, std::string_view bytes);

// Renames `from` to `to` in the same folder, replacing a file there in one step, and makes
// the rename reach the disk: afterwards a power cut leaves `to` with the new contents.
Result<> renameDurably(const std::filesystem::path& from, const std::filesystem::path& to);

// The system's rename that replaces an existing `to` in one step (on Windows written through
// to the disk as it happens).
Result<> renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace y4
