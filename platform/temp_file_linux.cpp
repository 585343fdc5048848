/*
 * Creates temporary files under random names and writes them out in full. Creation draws a name,
 * tries to claim it and draws again if it is taken, up to a fixed number of attempts.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/random.h"
#include "platform/temp_file.h"

namespace y4 {

namespace {
constexpr int creationAttempts = 100;
}

Result<NewFile> createUniqueFile(const std::filesystem::path& folder, std::string_view prefix,
                                 std::string_view suffix, std::size_t randomBytes) {
    for (int attempt = 0; attempt < creationAttempts; ++attempt) {
        auto digits = Y4_TRY(randomDigits(randomBytes));
        std::filesystem::path path = folder / (std::string(prefix) + digits + std::string(suffix));
        // O_EXCL makes the check for an existing name and the creation one step, so two processes
        // cannot both claim the same name.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return NewFile{std::move(path), OwnedHandle(fd)};
        }
        // Only a taken name is worth another draw; a missing folder or a denied permission would
        // fail again each time.
        if (errno != EEXIST) {
            return fail("create " + path.string() + ": " + std::strerror(errno));
        }
    }
    return fail("kunde inte hitta ett ledigt namn för en temporär fil i " + folder.string());
}

Result<> writeAllTo(const OwnedHandle& handle, std::string_view bytes,
                    const std::filesystem::path& path) {
    while (!bytes.empty()) {
        ssize_t written = ::write(handle.get(), bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return fail("write " + path.string() + ": " + std::strerror(errno));
        }
        // A write may accept only a part: after 4096 of 10000 bytes, the view holds the last 5904.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace y4
