#include "platform/durable_file.h"

#include <system_error>
#include <vector>

#include "platform/folders.h"

namespace y4 {

Result<> writeDurably(NewFile& file, std::string_view bytes) {
    Result<> result = writeAllTo(file.handle, bytes, file.path);
    // The file's name may be reported or renamed into view only once its bytes are on the disk.
    if (result) {
        result = syncHandle(file.handle, file.path);
    }
    Result<> closed = closeHandle(file.handle, file.path);
    return result ? closed : result;
}

Result<> renameDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
    Y4_TRY(renameReplacing(from, to));
    // Until the folder is synced, the disk may still hold the old name (and the old file).
    return syncFolder(to.parent_path());
}

Result<> createDirsDurably(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (std::filesystem::path folder = path;
         folder.has_relative_path() && !std::filesystem::exists(folder, error);
         folder = folder.parent_path()) {
        missing.push_back(folder);
    }
    Y4_TRY(createPrivateDirs(path));
    // From the top down: each new folder's name reaches the disk in its parent.
    for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
        Y4_TRY(syncFolder(folder->parent_path()));
    }
    return {};
}

}  // namespace y4
