#include <windows.h>

#include "platform/durable_file.h"
#include "platform/windows_text.h"

namespace y4 {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path) {
    return windowsFailureText(std::string(what) + " " + toUtf8(path.native()), ::GetLastError());
}

}  // namespace

Result<> syncHandle(const OwnedHandle& handle, const std::filesystem::path& path) {
    if (!::FlushFileBuffers(intToHandle(handle.get()))) {
        return fail(failure("flush", path));
    }
    return {};
}

Result<> syncFolder(const std::filesystem::path& path) {
    // A folder is flushed through a handle with write access to it. NTFS keeps its folder
    // entries in its journal; where the system refuses to flush a folder, the write-through
    // renames are what it offers.
    HANDLE folder = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        DWORD code = ::GetLastError();
        if (code == ERROR_ACCESS_DENIED) {
            return {};
        }
        return fail(windowsFailureText("open " + toUtf8(path.native()), code));
    }
    OwnedHandle owned(handleToInt(folder));
    if (!::FlushFileBuffers(folder)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_ACCESS_DENIED || code == ERROR_INVALID_FUNCTION) {
            return {};
        }
        return fail(windowsFailureText("flush " + toUtf8(path.native()), code));
    }
    return {};
}

Result<> closeHandle(OwnedHandle& handle, const std::filesystem::path& path) {
    if (!::CloseHandle(intToHandle(handle.release()))) {
        return fail(failure("close", path));
    }
    return {};
}

Result<> renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (!::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(failure("rename", to));
    }
    return {};
}

}  // namespace y4
