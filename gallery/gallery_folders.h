#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/confined_dir.h"
#include "platform/error.h"
#include "platform/random.h"

namespace y4 {

// The gallery's place in the Pictures folder and its two subfolders.
inline constexpr std::string_view galleryFolderName = "Y4 Ruzodir";
inline constexpr std::string_view seriesFolderName = "Serier";
inline constexpr std::string_view exportFolderName = "Exporter";

// Where the Pictures folder is: the user's in the booth, a folder of their own in tests.
using PicturesSource = std::function<Result<std::filesystem::path>()>;

// What opening a folder does when it is missing.
enum class IfMissing { fail, create };

// Opens the real subfolder `name` of `folder`, creating it first with `IfMissing::create`
// (an existing one is fine). A missing name keeps its notFound error; a file or a link in
// its place gives invalidArgument.
FileResult<ConfinedDir> gallerySubdir(const ConfinedDir& folder, std::string_view name,
                                      IfMissing missing);

// Opens the gallery folder "Y4 Ruzodir" in the Pictures folder. With `IfMissing::create`,
// the Pictures folder path and the gallery folder are created when missing.
FileResult<ConfinedDir> openGalleryFolder(const PicturesSource& pictures, IfMissing missing);

}  // namespace y4
