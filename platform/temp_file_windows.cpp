/*
 * Creates a file that must not exist yet, under the security attributes from ownerOnlyFile, and
 * writes a whole byte string to its handle, which travels between the two functions as an int.
 */
#include <windows.h>

#include "platform/file_windows.h"
#include "platform/owner_only_windows.h"
#include "platform/temp_file.h"
#include "platform/windows_text.h"

namespace y4 {

// Share mode 0 keeps others from opening the file while this handle is open. The DELETE right
// allows the file to be removed through the same handle.
FileResult<OwnedHandle> createNewFile(const std::filesystem::path& path) {
    // CREATE_NEW fails on any existing name, a link included, and never follows one.
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, ownerOnlyFile(), CREATE_NEW,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::unexpected(windowsFailure("create " + toUtf8(path.native()), ::GetLastError()));
    }
    return OwnedHandle(handleToInt(file));
}

Result<> writeAllTo(const OwnedHandle& handle, std::string_view bytes,
                    const std::filesystem::path& path) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // WriteFile counts in 32 bits, so long input goes in pieces of at most 1 GiB: 2.5 GiB
        // needs at least three rounds.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        if (!::WriteFile(intToHandle(handle.get()), bytes.data(), chunk, &written, nullptr) ||
            written == 0) {
            return fail(windowsFailureText("write " + toUtf8(path.native()), ::GetLastError()));
        }
        bytes.remove_prefix(written);
    }
    return {};
}

}  // namespace y4
