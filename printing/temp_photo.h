#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "platform/error.h"
#include "platform/owned_handle.h"

namespace y4 {

// The name of a picture handed to the print script: prefix, random digits, suffix.
inline constexpr std::string_view tempPhotoPrefix = "y4-";
inline constexpr std::string_view tempPhotoSuffix = ".jpg";

// A posted picture on disk for the print script: an owner-only file named "y4-", random
// digits and ".jpg" in a temporary folder. The file goes when the object goes.
class TempPhoto {
  public:
    // Creates a new, empty file in `folder` under a name nobody else holds.
    static Result<TempPhoto> create(const std::filesystem::path& folder);

    TempPhoto(TempPhoto&& other) noexcept;
    TempPhoto& operator=(TempPhoto&&) = delete;
    TempPhoto(const TempPhoto&) = delete;
    TempPhoto& operator=(const TempPhoto&) = delete;
    ~TempPhoto();

    // Writes all of `bytes` and closes the file.
    Result<> write(std::string_view bytes);

    const std::filesystem::path& path() const { return path_; }

  private:
    TempPhoto(std::filesystem::path path, OwnedHandle handle)
        : path_(std::move(path)), handle_(std::move(handle)) {}

    std::filesystem::path path_;
    OwnedHandle handle_;
};

// Removes the pictures for the print script that a booth killed while printing left in
// `folder` (only names of that pattern); answers how many went.
std::size_t removeLeftoverTempPhotos(const std::filesystem::path& folder);

}  // namespace y4
