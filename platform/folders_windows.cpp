#include <windows.h>
// after windows.h, whose types they use
#include <knownfolders.h>
#include <shlobj.h>

#include "platform/folders.h"
#include "platform/owner_only_windows.h"
#include "platform/windows_text.h"

namespace y4 {

namespace {

// A known folder of the user; `create` makes it when the profile lacks it.
std::optional<std::filesystem::path> knownFolder(REFKNOWNFOLDERID id, bool create = false) {
    wchar_t* path = nullptr;
    HRESULT result = ::SHGetKnownFolderPath(id, create ? static_cast<DWORD>(KF_FLAG_CREATE) : 0u,
                                            nullptr, &path);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(result) && path != nullptr) {
        folder = std::filesystem::path(path);
    }
    ::CoTaskMemFree(path);
    return folder;
}

std::filesystem::path tempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) {
        return std::filesystem::path(L"C:\\Windows\\Temp");
    }
    return std::filesystem::path(std::wstring(buffer, length)).parent_path();
}

}  // namespace

UserFolders UserFolders::fromEnvironment() {
    UserFolders folders;
    folders.home = knownFolder(FOLDERID_Profile);
    folders.config = knownFolder(FOLDERID_RoamingAppData);
    folders.localData = knownFolder(FOLDERID_LocalAppData);
    // The Pictures folder is asked for on every use: the user may move it.
    folders.temp = tempFolder();
    return folders;
}

Result<> createPrivateDirs(const std::filesystem::path& path) {
    // Each folder made here is the user's alone; those that exist keep their permissions.
    std::filesystem::path current;
    for (const auto& part : path) {
        current /= part;
        if (current == current.root_path() || current == current.root_name()) {
            continue;
        }
        if (!::CreateDirectoryW(current.c_str(), ownerOnlyFolder())) {
            DWORD code = ::GetLastError();
            if (code != ERROR_ALREADY_EXISTS && !std::filesystem::is_directory(current)) {
                return fail(windowsFailureText("mkdir " + toUtf8(current.native()), code));
            }
        }
    }
    if (!std::filesystem::is_directory(path)) {
        return fail("inte en mapp: " + toUtf8(path.native()));
    }
    return {};
}

Result<std::filesystem::path> picturesDir(const UserFolders& folders) {
    std::optional<std::filesystem::path> dir = folders.pictures;
    if (!dir) {
        dir = knownFolder(FOLDERID_Pictures, true);
    }
    if (!dir) {
        return fail("hittar ingen bildmapp");
    }
    Y4_TRY(createPrivateDirs(*dir));
    return *dir;
}

}  // namespace y4
