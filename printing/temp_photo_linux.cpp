/*
 * Creates a randomly named picture file, fills it and removes it again through POSIX calls. The
 * object owns an open descriptor and a path: a completed write closes the descriptor, while the
 * path stays usable until the destructor unlinks the file. A descriptor of -1 and an empty path
 * mark what is no longer owned.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/random.h"
#include "printing/temp_photo.h"

namespace y4 {

namespace {

constexpr int creationAttempts = 100;

Result<std::string> randomDigits() {
    auto bytes = randomBytes(sizeof(std::uint64_t));
    if (!bytes) {
        return std::unexpected(bytes.error());
    }
    std::uint64_t number = 0;
    std::memcpy(&number, bytes->data(), sizeof number);
    return std::to_string(number);
}

}  // namespace

Result<TempPhoto> TempPhoto::create(const std::filesystem::path& folder) {
    for (int attempt = 0; attempt < creationAttempts; ++attempt) {
        auto digits = randomDigits();
        if (!digits) {
            return std::unexpected(digits.error());
        }
        std::filesystem::path path = folder / ("y4-" + *digits + ".jpg");
        // O_EXCL makes a taken name fail with EEXIST, which leads to another try with new digits;
        // any other error ends the search at once.
        int handle =
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (handle >= 0) {
            return TempPhoto(std::move(path), handle);
        }
        if (errno != EEXIST) {
            return fail(path.string() + ": " + std::strerror(errno));
        }
    }
    return fail("no free name for a temporary picture in " + folder.string());
}

TempPhoto::TempPhoto(TempPhoto&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
    // Emptied so that the moved-from object's destructor neither closes the descriptor nor deletes
    // the file.
    other.path_.clear();
    other.handle_ = -1;
}

TempPhoto::~TempPhoto() {
    if (handle_ >= 0) {
        ::close(handle_);
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

Result<> TempPhoto::write(std::string_view bytes) {
    if (handle_ < 0) {
        return fail("the temporary picture is closed");
    }
    while (!bytes.empty()) {
        ssize_t written = ::write(handle_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return fail(path_.string() + ": " + std::strerror(errno));
        }
        // A write may take only part: if 4 of 10 bytes went out, the next round sends the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    // Given up before closing, so the destructor cannot close the same number again, even when
    // close reports an error.
    int handle = handle_;
    handle_ = -1;
    if (::close(handle) != 0) {
        return fail(path_.string() + ": " + std::strerror(errno));
    }
    return {};
}

}  // namespace y4
