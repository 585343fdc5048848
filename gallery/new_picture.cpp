#include "gallery/new_picture.h"

#include "gallery/entry_in_progress.h"
#include "gallery/gallery_folders.h"
#include "platform/random.h"

namespace y4 {

namespace {

// Gives the file its first free final name; none when no name was free or renaming failed.
std::expected<std::string, PictureFailure> nameFile(
    const ConfinedDir& folder, const std::string& inProgress,
    const std::function<std::optional<std::string>()>& nextName, int attempts) {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        auto name = nextName();
        if (!name) {
            break;
        }
        auto renamed = folder.renameNoReplace(inProgress, *name);
        if (renamed) {
            return *name;
        }
        if (renamed.error().kind != FileErrorKind::alreadyExists) {
            break;
        }
    }
    return std::unexpected(PictureFailure::create);
}

}  // namespace

std::expected<std::string, PictureFailure> storeNewPicture(
    const ConfinedDir& folder, const std::function<FileResult<>(File&)>& write,
    const std::function<std::optional<std::string>()>& nextName, int attempts) {
    auto random = randomNamePart();
    if (!random) {
        return std::unexpected(PictureFailure::create);
    }
    const std::string name =
        std::string(receivingPrefix) + *random + std::string(pictureInProgressSuffix);
    auto file = folder.createExclusive(name);
    if (!file) {
        return std::unexpected(PictureFailure::create);
    }
    EntryInProgress picture(folder, name, EntryInProgress::Kind::file);
    auto written = write(*file);
    // The final name may appear only once the bytes are on the disk.
    auto synced = written ? file->sync() : written;
    auto closed = file->close();
    if (!written || !synced || !closed) {
        return std::unexpected(PictureFailure::write);
    }
    auto finalName = Y4_TRY(nameFile(folder, name, nextName, attempts));
    if (!folder.sync()) {
        // Not confirmed, so not kept: the caller answers a failure.
        (void)folder.removeFile(finalName);
        picture.keep();
        return std::unexpected(PictureFailure::write);
    }
    picture.keep();
    return finalName;
}

}  // namespace y4
