/*
 * Opens folders below the Pictures folder as confined handles, each step starting from the handle
 * the step before gave. openGalleryFolder asks its callback for the Pictures path, opens that by
 * path and leaves the rest to gallerySubdir. Errors travel back as values, and their kind matters:
 * callers tell notFound from the others.
 */
#include "gallery/gallery_folders.h"

#include "platform/folders.h"

namespace y4 {

FileResult<ConfinedDir> gallerySubdir(const ConfinedDir& folder, std::string_view name,
                                      IfMissing missing) {
    if (missing == IfMissing::create) {
        auto made = folder.makeDir(name);
        // An existing name is no failure here; the lookup below decides whether it is a directory.
        if (!made && made.error().kind != FileErrorKind::alreadyExists) {
            return std::unexpected(made.error());
        }
    }
    auto info = Y4_TRY(folder.lookup(name));
    if (info.kind != EntryKind::directory) {
        return fileFailure(FileErrorKind::invalidArgument, std::string(name) + " is not a folder");
    }
    // The open refuses a link too, should one have replaced the folder since the lookup.
    return folder.openDir(name);
}

FileResult<ConfinedDir> openGalleryFolder(const PicturesSource& pictures, IfMissing missing) {
    auto path = pictures();
    if (!path) {
        return fileFailure(FileErrorKind::other, path.error().message);
    }
    if (missing == IfMissing::create) {
        if (auto made = createPrivateDirs(*path); !made) {
            return fileFailure(FileErrorKind::other, made.error().message);
        }
    }
    auto picturesFolder = Y4_TRY(ConfinedDir::openPath(*path));
    return gallerySubdir(picturesFolder, galleryFolderName, missing);
}

}  // namespace y4
