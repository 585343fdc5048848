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

// A series being received is a folder ".ny-" + 26 random characters (A to Z, 2 to 7) in
// "Serier"; a saved sheet or an export is written as such a name + ".jpg" in "Exporter" and
// gets its own name only once its bytes are on the disk. The listing matches neither.
inline constexpr std::string_view receivingPrefix = ".ny-";
inline constexpr std::string_view pictureInProgressSuffix = ".jpg";
bool isReceivingName(std::string_view name);
bool isPictureInProgress(std::string_view name);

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

// Removes the receiving folders and the pictures in progress that a booth stopped in the
// middle of an intake or save (killed, or cut off by a power cut) left behind: only names of
// those two patterns go. A gallery that does not exist has none.
void removeLeftoverPictures(const PicturesSource& pictures);

}  // namespace y4
