/*
 * Reads whole files, and replaces a file by way of a temporary one beside it. A replacement goes
 * through create, write, flush, close and move in that order. One result carries the first failure
 * past the remaining steps, while the close and the cleanup still get their turn.
 */
#include <windows.h>

#include "platform/owned_handle.h"
#include "platform/replace_file.h"
#include "platform/temp_file.h"
#include "platform/windows_text.h"

namespace y4 {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path) {
    return windowsFailureText(std::string(what) + " " + toUtf8(path.native()), ::GetLastError());
}

}  // namespace

Result<std::string> readWholeFile(const std::filesystem::path& path) {
    // Sharing write and delete access lets others write, rename or replace the file while it is
    // being read here.
    OwnedHandle file(handleToInt(::CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
    if (!file.valid()) {
        return fail(failure("open", path));
    }
    std::string contents;
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(intToHandle(file.get()), buffer, sizeof buffer, &got, nullptr)) {
            return fail(failure("read", path));
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) {
            break;
        }
        contents.append(buffer, got);
    }
    return contents;
}

Result<> replaceFile(const std::filesystem::path& target, std::string_view tempPrefix,
                     std::string_view contents) {
    auto temporary = Y4_TRY(createUniqueFile(target.parent_path(), tempPrefix, ".tmp", 4));
    const std::filesystem::path& path = temporary.path;
    Result<> result = writeAllTo(temporary.handle, contents, path);
    // The rename must never expose a file whose bytes are not yet on the disk.
    if (result && !::FlushFileBuffers(intToHandle(temporary.handle.get()))) {
        result = fail(failure("flush", path));
    }
    // Must come before the move: createUniqueFile opens the file without sharing, so moving it
    // while this handle is open would fail.
    if (!::CloseHandle(intToHandle(temporary.handle.release())) && result) {
        result = fail(failure("close", path));
    }
    // Without the replace flag the move fails when the target exists; write-through makes the call
    // wait until the move has reached the disk.
    if (result && !::MoveFileExW(path.c_str(), target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        result = fail(failure("rename", target));
    }
    if (!result) {
        ::DeleteFileW(path.c_str());
    }
    return result;
}

}  // namespace y4
