/*
 * Finds the user's folders from environment variables and creates folders on demand.
 * fromEnvironment takes the snapshot; picturesDir later works from it, trying each source in turn
 * and creating the folder it settles on. A source that yields no absolute path counts as absent,
 * which lets the next one take over.
 */
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/folders.h"

namespace y4 {

namespace {

// Unset, empty and relative values all give none; an empty string fails the test because its first
// character is the terminator.
std::optional<std::filesystem::path> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(value);
}

std::optional<std::filesystem::path> below(const std::optional<std::filesystem::path>& home,
                                           const char* relative) {
    if (!home) {
        return std::nullopt;
    }
    return *home / relative;
}

// Reads XDG_PICTURES_DIR from user-dirs.dirs: a line `XDG_PICTURES_DIR="$HOME/Bilder"`.
std::optional<std::filesystem::path> picturesFromUserDirs(const UserFolders& folders) {
    if (!folders.config) {
        return std::nullopt;
    }
    // A missing or unreadable file needs no check of its own: getline fails at once and the result
    // is none.
    std::ifstream file(*folders.config / "user-dirs.dirs");
    std::string line;
    const std::string key = "XDG_PICTURES_DIR=\"";
    while (std::getline(file, line)) {
        // The length test rejects a line that is just the 18-character key, whose last quote is
        // the opening one; the subtraction below would wrap around.
        if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') {
            continue;
        }
        // For `XDG_PICTURES_DIR="$HOME/Bilder"`, 31 characters long, this takes 12 from position
        // 18: `$HOME/Bilder`.
        std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.rfind("$HOME", 0) == 0) {
            if (!folders.home) {
                return std::nullopt;
            }
            // Drops the five characters of `$HOME`, so with home `/home/u` the value becomes
            // `/home/u/Bilder`.
            value = folders.home->string() + value.substr(5);
        }
        if (!value.empty() && value[0] == '/') {
            return std::filesystem::path(value);
        }
    }
    return std::nullopt;
}

}  // namespace

UserFolders UserFolders::fromEnvironment() {
    UserFolders folders;
    folders.home = absoluteEnv("HOME");
    folders.config = absoluteEnv("XDG_CONFIG_HOME");
    if (!folders.config) {
        folders.config = below(folders.home, ".config");
    }
    folders.localData = absoluteEnv("XDG_DATA_HOME");
    if (!folders.localData) {
        folders.localData = below(folders.home, ".local/share");
    }
    folders.pictures = absoluteEnv("XDG_PICTURES_DIR");
    if (auto temp = absoluteEnv("TMPDIR")) {
        folders.temp = *temp;
    }
    return folders;
}

Result<> createPrivateDirs(const std::filesystem::path& path) {
    std::filesystem::path current;
    // Goes from the root down: `/a/b` tries `/`, `/a`, then `/a/b`. Folders already there answer
    // EEXIST and keep their permissions.
    for (const auto& part : path) {
        current /= part;
        if (::mkdir(current.c_str(), 0700) != 0 && errno != EEXIST) {
            return fail("mkdir " + current.string() + ": " + std::strerror(errno));
        }
    }
    // EEXIST also comes back for a plain file, so the end result is checked; stat follows links,
    // so a link to a folder passes.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return fail("inte en mapp: " + path.string());
    }
    return {};
}

Result<std::filesystem::path> picturesDir(const UserFolders& folders) {
    std::optional<std::filesystem::path> dir = folders.pictures;
    if (!dir) {
        dir = picturesFromUserDirs(folders);
    }
    if (!dir) {
        dir = below(folders.home, "Pictures");
    }
    if (!dir) {
        return fail("hittar ingen bildmapp");
    }
    Y4_TRY(createPrivateDirs(*dir));
    return *dir;
}

}  // namespace y4
