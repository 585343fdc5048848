#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"
#include "platform/owned_handle.h"

namespace y4 {

// One entry of a folder, its kind as a lookup without following links reports it.
struct DirEntry {
    std::string name;
    EntryKind kind = EntryKind::other;
};

// A handle on a folder that resolves names only inside that folder. Every name is a single
// element: empty names, ".", "..", names with a slash and absolute names are refused, and no
// operation follows a link, so nothing it does can reach outside the folder.
class ConfinedDir {
  public:
    // Opens the folder at `path`, a full path the system gave (links in it are followed).
    static FileResult<ConfinedDir> openPath(const std::filesystem::path& path);

    // Creates the subfolder `name`, readable only by its owner.
    FileResult<> makeDir(std::string_view name) const;
    // Details of `name` without following a link.
    FileResult<EntryInfo> lookup(std::string_view name) const;
    // Opens `name` when it is a real folder (not a link); an invalidArgument error otherwise.
    FileResult<ConfinedDir> openDir(std::string_view name) const;
    // Creates `name` for reading and writing, owner-only; fails when it exists in any form.
    FileResult<File> createExclusive(std::string_view name) const;
    // Opens `name` for reading; a link is refused.
    FileResult<File> openForReading(std::string_view name) const;
    // Renames `from` to `to` within this folder; fails when `to` exists.
    FileResult<> renameNoReplace(std::string_view from, std::string_view to) const;
    FileResult<> removeFile(std::string_view name) const;
    // Removes `name` and everything under it; links inside are removed, never followed.
    FileResult<> removeTree(std::string_view name) const;
    // Makes the folder's entries (new names, renames, removals) reach the disk.
    FileResult<> sync() const;
    // Every entry except "." and "..".
    FileResult<std::vector<DirEntry>> entries() const;

  private:
    explicit ConfinedDir(int handle) : handle_(handle) {}
    // Removes the empty subfolder `name`; a link is refused.
    FileResult<> removeEmptyDir(std::string_view name) const;
    OwnedHandle handle_;
};

}  // namespace y4
