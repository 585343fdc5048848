/*
 * Creates a file that must not exist yet, open to its owner alone, and writes a whole byte string
 * to the descriptor; the writer takes the path only to name the file in errors.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_linux.h"
#include "platform/temp_file.h"

namespace y4 {

FileResult<OwnedHandle> createNewFile(const std::filesystem::path& path) {
    // O_EXCL makes an existing name fail, so nobody else's file is ever opened and overwritten.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        return std::unexpected(errnoFailure("create " + path.string(), errno));
    }
    return OwnedHandle(fd);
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
        // A write may take part of the bytes: with 10 given and 4 written, the next round sends
        // the remaining 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

}  // namespace y4
