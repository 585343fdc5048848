/*
 * Holds the part of the folder handle that makes no system calls of its own: the check that a name
 * is one plain element, and a recursive removal built from the handle's other methods.
 */
#include "platform/confined_dir.h"

#include "platform/confined_name.h"

namespace y4 {

FileResult<std::string> checkedName(std::string_view name, std::string_view separators) {
    bool plain = !name.empty() && name != "." && name != ".." &&
                 name.find('\0') == std::string_view::npos &&
                 name.find_first_of(separators) == std::string_view::npos;
    if (!plain) {
        return fileFailure(FileErrorKind::invalidArgument,
                           "not a plain name inside the folder: " + std::string(name));
    }
    return std::string(name);
}

FileResult<> ConfinedDir::removeTree(std::string_view name) const {
    auto info = Y4_TRY(lookup(name));
    // A link goes this way too, so the link itself is removed and its target is left alone.
    if (info.kind != EntryKind::directory) {
        return removeFile(name);
    }
    auto folder = Y4_TRY(openDir(name));
    auto entries = Y4_TRY(folder.entries());
    for (const auto& entry : entries) {
        auto removed = entry.kind == EntryKind::directory ? folder.removeTree(entry.name)
                                                          : folder.removeFile(entry.name);
        // An entry that vanished since the listing counts as removed. Any other failure ends the
        // walk, and what was removed before it stays removed.
        if (!removed && removed.error().kind != FileErrorKind::notFound) {
            return removed;
        }
    }
    return removeEmptyDir(name);
}

}  // namespace y4
