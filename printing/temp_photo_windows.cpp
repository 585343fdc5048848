/*
 * Keeps a temporary picture through Windows handles: create makes a unique file, write fills and
 * closes it, and the destructor deletes it.
 */
#include <windows.h>

#include "platform/temp_file.h"
#include "platform/windows_text.h"
#include "printing/temp_photo.h"

namespace y4 {

Result<TempPhoto> TempPhoto::create(const std::filesystem::path& folder) {
    auto file = Y4_TRY(createUniqueFile(folder, "y4-", ".jpg", 8));
    return TempPhoto(std::move(file.path), std::move(file.handle));
}

TempPhoto::TempPhoto(TempPhoto&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::move(other.handle_)) {
    // A moved-from path need not be empty, and a leftover one would make the old object delete the
    // file.
    other.path_.clear();
}

TempPhoto::~TempPhoto() {
    // Closed first, because an open handle can keep DeleteFileW from succeeding.
    handle_.reset();
    if (!path_.empty()) {
        ::DeleteFileW(path_.c_str());
    }
}

Result<> TempPhoto::write(std::string_view bytes) {
    if (!handle_.valid()) {
        return fail("the temporary picture is closed");
    }
    if (auto written = writeAllTo(handle_, bytes, path_); !written) {
        return written;
    }
    if (!::CloseHandle(intToHandle(handle_.release()))) {
        return fail(windowsFailureText(toUtf8(path_.native()), ::GetLastError()));
    }
    return {};
}

}  // namespace y4
