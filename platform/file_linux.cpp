/*
 * Implements the open-file operations on POSIX descriptors. Failures pass through `errnoFailure`,
 * which sorts errno into the few kinds callers tell apart, and stat results pass through
 * `entryInfoOf`. Reads name their offset while writes use the descriptor's own position, so the
 * two can be mixed on one file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file.h"
#include "platform/file_linux.h"

namespace y4 {

// Takes the code as a parameter instead of reading errno, so the text and the kind come from the
// same value. Codes not listed, such as EACCES or ENOSPC, stay `other`.
FileError errnoFailure(std::string_view what, int code) {
    FileErrorKind kind = FileErrorKind::other;
    switch (code) {
        case ENOENT:
            kind = FileErrorKind::notFound;
            break;
        case EEXIST:
        case ENOTEMPTY:
            kind = FileErrorKind::alreadyExists;
            break;
        // ELOOP is also what an open with O_NOFOLLOW reports when the name is a link.
        case ELOOP:
        case ENOTDIR:
        case EISDIR:
        case EINVAL:
        case EXDEV:
            kind = FileErrorKind::invalidArgument;
            break;
        default:
            break;
    }
    return FileError{kind, std::string(what) + ": " + std::strerror(code)};
}

// Sockets, pipes and devices match no branch and keep the default kind `other`. A link shows up
// only if `status` was filled without following it.
EntryInfo entryInfoOf(const struct stat& status) {
    EntryInfo info;
    if (S_ISREG(status.st_mode)) {
        info.kind = EntryKind::regular;
    } else if (S_ISDIR(status.st_mode)) {
        info.kind = EntryKind::directory;
    } else if (S_ISLNK(status.st_mode)) {
        info.kind = EntryKind::link;
    }
    info.size = static_cast<std::uint64_t>(status.st_size);
    info.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(status.st_mtim.tv_sec) +
            std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
    return info;
}
// pread leaves the file position alone, so a read never shifts where `writeAll` continues. A
// signal restarts the read; a short count is handed back as it is.
FileResult<std::size_t> File::readAt(std::uint64_t offset, std::span<char> into) const {
    for (;;) {
        ssize_t got = ::pread(handle_.get(), into.data(), into.size(), static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            return std::unexpected(errnoFailure("read", errno));
        }
    }
}

FileResult<> File::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t wrote = ::write(handle_.get(), bytes.data(), bytes.size());
        if (wrote < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::unexpected(errnoFailure("write", errno));
        }
        // A write may take only part: of 10 bytes with 4 written, the next round sends the last 6.
        // After a failure the earlier parts stay in the file.
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

FileResult<> File::sync() {
    if (::fsync(handle_.get()) != 0) {
        return std::unexpected(errnoFailure("fsync", errno));
    }
    return {};
}

FileResult<EntryInfo> File::info() const {
    struct stat status {};
    if (::fstat(handle_.get(), &status) != 0) {
        return std::unexpected(errnoFailure("fstat", errno));
    }
    return entryInfoOf(status);
}

FileResult<> File::close() {
    // The handle is given up before the close, so the destructor cannot close the same number
    // again. A negative one means nothing was open and counts as success.
    int handle = handle_.release();
    // Linux releases the descriptor even when close reports an error: never retry.
    if (handle >= 0 && ::close(handle) != 0 && errno != EINTR) {
        return std::unexpected(errnoFailure("close", errno));
    }
    return {};
}

}  // namespace y4
