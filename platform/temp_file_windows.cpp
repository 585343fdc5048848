#include <windows.h>

#include "platform/owner_only_windows.h"
#include "platform/random.h"
#include "platform/temp_file.h"
#include "platform/windows_text.h"

namespace y4 {

namespace {
constexpr int creationAttempts = 100;
}

Result<NewFile> createUniqueFile(const std::filesystem::path& folder, std::string_view prefix,
                                 std::string_view suffix, std::size_t randomBytes) {
    for (int attempt = 0; attempt < creationAttempts; ++attempt) {
        auto digits = Y4_TRY(randomDigits(randomBytes));
        std::filesystem::path path =
            folder / toWide(std::string(prefix) + digits + std::string(suffix));
        // CREATE_NEW fails on any existing name, a link included, and never follows one.
        HANDLE file =
            ::CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, ownerOnlyFile(), CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            return NewFile{std::move(path), OwnedHandle(handleToInt(file))};
        }
        DWORD code = ::GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
            return fail(windowsFailureText("create " + toUtf8(path.native()), code));
        }
    }
    return fail("kunde inte hitta ett ledigt namn för en temporär fil i " +
                toUtf8(folder.native()));
}

Result<> writeAllTo(const OwnedHandle& handle, std::string_view bytes,
                    const std::filesystem::path& path) {
    while (!bytes.empty()) {
        DWORD written = 0;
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
