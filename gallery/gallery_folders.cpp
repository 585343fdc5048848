#include "gallery/gallery_folders.h"

#include "platform/folders.h"
#include "platform/random.h"

namespace y4 {

FileResult<ConfinedDir> gallerySubdir(const ConfinedDir& folder, std::string_view name,
                                      bool create) {
    if (create) {
        auto made = folder.makeDir(name);
        if (!made && made.error().kind != FileErrorKind::alreadyExists) {
            return std::unexpected(made.error());
        }
    }
    auto info = folder.lookup(name);
    if (!info) {
        return std::unexpected(info.error());
    }
    if (info->kind != EntryKind::directory) {
        return fileFailure(FileErrorKind::invalidArgument, std::string(name) + " is not a folder");
    }
    // The open refuses a link too, should one have replaced the folder since the lookup.
    return folder.openDir(name);
}

FileResult<ConfinedDir> openGalleryFolder(const PicturesSource& pictures, bool create) {
    auto path = pictures();
    if (!path) {
        return fileFailure(FileErrorKind::other, path.error().message);
    }
    if (create) {
        if (auto made = createPrivateDirs(*path); !made) {
            return fileFailure(FileErrorKind::other, made.error().message);
        }
    }
    auto picturesFolder = ConfinedDir::openPath(*path);
    if (!picturesFolder) {
        return std::unexpected(picturesFolder.error());
    }
    return gallerySubdir(*picturesFolder, galleryFolderName, create);
}

Result<std::string> randomNamePart() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    auto bytes = randomBytes(26);
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    std::string name;
    for (unsigned char byte : *bytes) {
        name += alphabet[byte % alphabet.size()];  // 256 is a multiple of 32: no bias
    }
    return name;
}

}  // namespace y4
