/*
 * Carries out the shared durability calls with fsync, rename and close, turning each failure into
 * a message with the path and the errno text. `syncFolder` opens the folder itself and then goes
 * through `syncHandle`.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/durable_file.h"

namespace y4 {

namespace {

// Reads errno itself, so call it straight after the failed call, before another one can overwrite
// the code.
std::string failure(std::string_view what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

}  // namespace

Result<> syncHandle(const OwnedHandle& handle, const std::filesystem::path& path) {
    if (::fsync(handle.get()) != 0) {
        return fail(failure("fsync", path));
    }
    return {};
}

Result<> syncFolder(const std::filesystem::path& path) {
    // A read-only descriptor is enough to fsync a folder; O_DIRECTORY makes the open fail when
    // `path` is anything else.
    OwnedHandle folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        return fail(failure("open", path));
    }
    return syncHandle(folder, path);
}

Result<> closeHandle(OwnedHandle& handle, const std::filesystem::path& path) {
    // Linux releases the descriptor even when close reports an error: never retry.
    if (::close(handle.release()) != 0 && errno != EINTR) {
        return fail(failure("close", path));
    }
    return {};
}

Result<> renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return fail(failure("rename", to));
    }
    return {};
}

}  // namespace y4
