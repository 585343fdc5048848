/*
 * Opens the gallery's folders below the Pictures folder and clears unfinished entries out of them.
 * openGalleryFolder resolves the Pictures path and goes through gallerySubdir, which also opens
 * the series and export folders; removeLeftoverPictures uses both and picks entries by the two
 * name tests.
 */
#include "gallery/gallery_folders.h"

#include <algorithm>

#include "platform/durable_file.h"
#include "platform/folders.h"

namespace y4 {

FileResult<ConfinedDir> gallerySubdir(const ConfinedDir& folder, std::string_view name,
                                      IfMissing missing) {
    if (missing == IfMissing::create) {
        auto made = folder.makeDir(name);
        // An existing name is accepted here whatever it is; the lookup below then rejects a file
        // or a link.
        if (!made && made.error().kind != FileErrorKind::alreadyExists) {
            return std::unexpected(made.error());
        }
        // A new folder is on the disk only once its parent is; what goes in it later would
        // be lost with it.
        if (made) {
            Y4_TRY(folder.sync());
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
        if (auto made = createDirsDurably(*path); !made) {
            return fileFailure(FileErrorKind::other, made.error().message);
        }
    }
    auto picturesFolder = Y4_TRY(ConfinedDir::openPath(*path));
    return gallerySubdir(picturesFolder, galleryFolderName, missing);
}

bool isReceivingName(std::string_view name) {
    constexpr std::size_t randomLength = 26;
    // The prefix has 4 characters, so only names of 30 can match.
    if (name.size() != receivingPrefix.size() + randomLength ||
        !name.starts_with(receivingPrefix)) {
        return false;
    }
    return std::ranges::all_of(name.substr(receivingPrefix.size()), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7');
    });
}

bool isPictureInProgress(std::string_view name) {
    // The suffix is tested first, which keeps the subtraction of its length from wrapping on short
    // names.
    return name.ends_with(pictureInProgressSuffix) &&
           isReceivingName(name.substr(0, name.size() - pictureInProgressSuffix.size()));
}

// Run it before intakes and exports begin: work still under way carries the same names as
// leftovers and would be removed. Failures are passed over, and a folder that cannot be listed
// counts as empty.
void removeLeftoverPictures(const PicturesSource& pictures) {
    auto gallery = openGalleryFolder(pictures, IfMissing::fail);
    if (!gallery) {
        return;
    }
    if (auto series = gallerySubdir(*gallery, seriesFolderName, IfMissing::fail)) {
        for (const auto& entry : series->entries().value_or(std::vector<DirEntry>{})) {
            // Kind and name must both match, so a plain file with a receiving name stays.
            if (entry.kind == EntryKind::directory && isReceivingName(entry.name)) {
                (void)series->removeTree(entry.name);
            }
        }
    }
    if (auto exports = gallerySubdir(*gallery, exportFolderName, IfMissing::fail)) {
        for (const auto& entry : exports->entries().value_or(std::vector<DirEntry>{})) {
            if (entry.kind == EntryKind::regular && isPictureInProgress(entry.name)) {
                (void)exports->removeFile(entry.name);
            }
        }
    }
}

}  // namespace y4
