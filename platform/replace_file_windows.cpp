#include <windows.h>

#include "platform/owned_handle.h"
#include "platform/replace_file.h"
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

}  // namespace y4
