#include "printing/temp_photo.h"

#include <system_error>

#include "platform/durable_file.h"
#include "platform/replace_file.h"
#include "platform/temp_file.h"

namespace y4 {

Result<TempPhoto> TempPhoto::create(const std::filesystem::path& folder) {
    auto file = Y4_TRY(createUniqueFile(folder, tempPhotoPrefix, tempPhotoSuffix, 8));
    return TempPhoto(std::move(file.path), std::move(file.handle));
}

TempPhoto::TempPhoto(TempPhoto&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::move(other.handle_)) {
    other.path_.clear();
}

TempPhoto::~TempPhoto() {
    handle_.reset();
    if (!path_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
}

Result<> TempPhoto::write(std::string_view bytes) {
    if (!handle_.valid()) {
        return fail("the temporary picture is closed");
    }
    Y4_TRY(writeAllTo(handle_, bytes, path_));
    return closeHandle(handle_, path_);
}

std::size_t removeLeftoverTempPhotos(const std::filesystem::path& folder) {
    return removeLeftoverFiles(folder, tempPhotoPrefix, tempPhotoSuffix);
}

}  // namespace y4
