/*
 * Carries out the folder operations with Linux calls that take a directory descriptor and a single
 * name, so no path is put together after openPath. Each name goes through checkedName before the
 * kernel sees it. The three calls that hand out a descriptor for a name share openBeneath, while
 * the others use the matching *at call directly on the folder's handle. A failing call's errno is
 * turned into the returned error before anything else can overwrite it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/confined_dir.h"
#include "platform/confined_name.h"
#include "platform/file_linux.h"

namespace y4 {

namespace {

// Shared by all threads and never cleared once set. Relaxed order is enough because no other data
// depends on it: a thread that still reads false merely makes one more call that fails.
std::atomic<bool> openat2Missing{false};

// Opens `name` below `dir`, resolving beneath it and refusing links where the kernel can
// enforce that (openat2); the callers' O_NOFOLLOW and plain names cover older kernels.
int openBeneath(int dir, const std::string& name, int flags, mode_t mode = 0) {
    if (!openat2Missing.load(std::memory_order_relaxed)) {
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags);
        // openat2 fails with EINVAL when a mode is given without a creating flag, whereas openat
        // ignores it.
        how.mode = (flags & O_CREAT) != 0 ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = ::syscall(SYS_openat2, dir, name.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return static_cast<int>(fd);
        }
        // Other errors are the real answer about this name, such as ENOENT or ELOOP for a link.
        // Falling back on them would retry with weaker checks.
        if (errno != ENOSYS && errno != EPERM) {
            return -1;
        }
        // Kernels before 5.6, or a sandbox that filters the call.
        if (errno == ENOSYS) {
            // EPERM is not remembered, since it can concern this one file; the next open tries
            // openat2 again.
            openat2Missing.store(true, std::memory_order_relaxed);
        }
    }
    int fd;
    do {
        fd = ::openat(dir, name.c_str(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

FileResult<EntryInfo> statNoFollow(int dir, const std::string& name) {
    struct stat status {};
    // A link is described as itself, so one that points nowhere still counts as present;
    // renameNoReplace relies on this for its target.
    if (::fstatat(dir, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::unexpected(errnoFailure("fstatat " + name, errno));
    }
    return entryInfoOf(status);
}

EntryKind kindOfDirent(unsigned char type) {
    switch (type) {
        case DT_REG:
            return EntryKind::regular;
        case DT_DIR:
            return EntryKind::directory;
        case DT_LNK:
            return EntryKind::link;
        default:
            return EntryKind::other;
    }
}

}  // namespace

FileResult<ConfinedDir> ConfinedDir::openPath(const std::filesystem::path& path) {
    // O_DIRECTORY makes the open fail for anything but a folder. O_CLOEXEC keeps the descriptor
    // out of programs this process starts.
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errnoFailure("open " + path.string(), errno));
    }
    return ConfinedDir(fd);
}
FileResult<> ConfinedDir::makeDir(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, "/"));
    if (::mkdirat(handle_.get(), checked.c_str(), 0700) != 0) {
        return std::unexpected(errnoFailure("mkdir " + checked, errno));
    }
    return {};
}

FileResult<EntryInfo> ConfinedDir::lookup(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, "/"));
    return statNoFollow(handle_.get(), checked);
}

FileResult<ConfinedDir> ConfinedDir::openDir(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, "/"));
    int fd = openBeneath(handle_.get(), checked, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errnoFailure("open folder " + checked, errno));
    }
    return ConfinedDir(fd);
}

FileResult<File> ConfinedDir::createExclusive(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, "/"));
    // O_CREAT with O_EXCL checks and creates in one step, and a link under the name counts as
    // existing even when its target does not.
    int fd = openBeneath(handle_.get(), checked, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600);
    if (fd < 0) {
        return std::unexpected(errnoFailure("create " + checked, errno));
    }
    return File(fd);
}

FileResult<File> ConfinedDir::openForReading(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, "/"));
    // Non-blocking, so that a pipe planted under the name cannot stall the open.
    int fd = openBeneath(handle_.get(), checked, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errnoFailure("open " + checked, errno));
    }
    return File(fd);
}

FileResult<> ConfinedDir::renameNoReplace(std::string_view from, std::string_view to) const {
    auto source = Y4_TRY(checkedName(from, "/"));
    auto target = Y4_TRY(checkedName(to, "/"));
    if (::renameat2(handle_.get(), source.c_str(), handle_.get(), target.c_str(),
                    RENAME_NOREPLACE) == 0) {
        return {};
    }
    // A taken target gives EEXIST and ends here; only a file system or kernel that lacks the flag
    // goes on to the fallback.
    if (errno != EINVAL && errno != ENOSYS) {
        return std::unexpected(errnoFailure("rename " + source, errno));
    }
    // File systems without RENAME_NOREPLACE: a plain rename would replace an empty folder,
    // so make sure the target is absent first.
    if (statNoFollow(handle_.get(), target)) {
        return fileFailure(FileErrorKind::alreadyExists, "rename: " + target + " exists");
    }
    if (::renameat(handle_.get(), source.c_str(), handle_.get(), target.c_str()) != 0) {
        return std::unexpected(errnoFailure("rename " + source, errno));
    }
    return {};
}

FileResult<> ConfinedDir::removeFile(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, "/"));
    if (::unlinkat(handle_.get(), checked.c_str(), 0) != 0) {
        return std::unexpected(errnoFailure("remove " + checked, errno));
    }
    return {};
}

FileResult<> ConfinedDir::removeEmptyDir(std::string_view name) const {
    auto checked = Y4_TRY(checkedName(name, "/"));
    // AT_REMOVEDIR makes this an rmdir: a folder with entries fails.
    if (::unlinkat(handle_.get(), checked.c_str(), AT_REMOVEDIR) != 0) {
        return std::unexpected(errnoFailure("remove folder " + checked, errno));
    }
    return {};
}

FileResult<> ConfinedDir::sync() const {
    if (::fsync(handle_.get()) != 0) {
        return std::unexpected(errnoFailure("fsync folder", errno));
    }
    return {};
}

FileResult<std::vector<DirEntry>> ConfinedDir::entries() const {
    // A fresh open instead of a dup, because duplicates share one read position; this way each
    // listing starts at the first entry.
    int fd = ::openat(handle_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return std::unexpected(errnoFailure("open folder", errno));
    }
    // On success the stream owns fd and closedir closes it; on failure fd is still ours to close.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        int code = errno;
        ::close(fd);
        return std::unexpected(errnoFailure("read folder", code));
    }
    std::vector<DirEntry> result;
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared every round because the lookup below may have set it.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        DirEntry item{std::string(name), kindOfDirent(entry->d_type)};
        // Some file systems leave the type out, which costs one lookup. An entry that vanished
        // meanwhile stays listed as other.
        if (entry->d_type == DT_UNKNOWN) {
            auto info = statNoFollow(fd, item.name);
            item.kind = info ? info->kind : EntryKind::other;
        }
        result.push_back(std::move(item));
    }
    int code = errno;
    ::closedir(dir);
    // An error midway discards the entries read so far, so a partial listing never looks complete.
    if (code != 0) {
        return std::unexpected(errnoFailure("read folder", code));
    }
    return result;
}

}  // namespace y4
