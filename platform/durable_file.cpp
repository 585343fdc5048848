#include "platform/durable_file.h"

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

}  // namespace y4
