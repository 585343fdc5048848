#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/random.h"
#include "platform/replace_file.h"

namespace y4 {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(errno);
}

// A new file with a name that did not exist before; its path is returned in `path`.
Result<int> createTemporary(const std::filesystem::path& folder, std::string_view prefix,
                            std::filesystem::path& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto bytes = randomBytes(4);
        if (!bytes) {
            return std::unexpected(bytes.error());
        }
        std::uint32_t number = 0;
        std::memcpy(&number, bytes->data(), sizeof number);
        path = folder / (std::string(prefix) + std::to_string(number) + ".tmp");
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            return fd;
        }
        if (errno != EEXIST) {
            return fail(failure("create", path));
        }
    }
    return fail("kunde inte hitta ett ledigt namn för en temporär fil i " + folder.string());
}

Result<> writeAll(int fd, std::string_view contents, const std::filesystem::path& path) {
    while (!contents.empty()) {
        ssize_t written = ::write(fd, contents.data(), contents.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(failure("write", path));
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    // The rename must never expose a file whose bytes are not yet on the disk.
    if (::fsync(fd) != 0) {
        return fail(failure("fsync", path));
    }
    return {};
}

}  // namespace

Result<std::string> readWholeFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return fail(failure("open", path));
    }
    std::string contents;
    char buffer[8192];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            auto error = failure("read", path);
            ::close(fd);
            return fail(error);
        }
        if (got == 0) {
            break;
        }
        contents.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return contents;
}

Result<> replaceFile(const std::filesystem::path& target, std::string_view tempPrefix,
                     std::string_view contents) {
    std::filesystem::path temporary;
    auto fd = createTemporary(target.parent_path(), tempPrefix, temporary);
    if (!fd) {
        return std::unexpected(fd.error());
    }
    Result<> result = writeAll(*fd, contents, temporary);
    if (::close(*fd) != 0 && result) {
        result = fail(failure("close", temporary));
    }
    if (result && ::rename(temporary.c_str(), target.c_str()) != 0) {
        result = fail(failure("rename", target));
    }
    if (!result) {
        ::unlink(temporary.c_str());
    }
    return result;
}

}  // namespace y4
