/*
 * Reads whole files, and replaces a file by way of a temporary one beside it. A replacement goes
 * through create, write, fsync, close and rename in that order. One result carries the first
 * failure past the remaining steps, while the close and the cleanup still get their turn.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/owned_handle.h"
#include "platform/replace_file.h"
#include "platform/temp_file.h"

namespace y4 {

namespace {

// Reads errno, so it must be called before another system call can change it.
std::string failure(std::string_view what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

Result<std::string> readWholeFile(const std::filesystem::path& path) {
    OwnedHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        return fail(failure("open", path));
    }
    std::string contents;
    char buffer[8192];
    for (;;) {
        ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return fail(failure("read", path));
        }
        if (got == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    return contents;
}

Result<> replaceFile(const std::filesystem::path& target, std::string_view tempPrefix,
                     std::string_view contents) {
    // The target's own folder is used because rename cannot cross file systems. Four random bytes
    // give at most ten digits.
    auto temporary = Y4_TRY(createUniqueFile(target.parent_path(), tempPrefix, ".tmp", 4));
    const std::filesystem::path& path = temporary.path;
    Result<> result = writeAllTo(temporary.handle, contents, path);
    // The rename must never expose a file whose bytes are not yet on the disk.
    if (result && ::fsync(temporary.handle.get()) != 0) {
        result = fail(failure("fsync", path));
    }
    // Runs after a failure too, but its own error counts only when nothing failed earlier.
    if (::close(temporary.handle.release()) != 0 && result) {
        result = fail(failure("close", path));
    }
    if (result && ::rename(path.c_str(), target.c_str()) != 0) {
        result = fail(failure("rename", target));
    }
    // Rename is the last step, so after a failure the temporary name still exists.
    if (!result) {
        ::unlink(path.c_str());
    }
    return result;
}

}  // namespace y4
