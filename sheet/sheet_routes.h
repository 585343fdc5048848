#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "http/router.h"
#include "platform/folders.h"

namespace y4 {

class OperatorCheck;

// The sheet's files in the configuration folder.
inline constexpr std::string_view sheetDesignFileName = "sheet.json";
inline constexpr std::string_view sheetFrameFileName = "sheet-frame.png";

// Where the design and the frame are kept; empty paths keep nothing (every save fails).
struct SheetFiles {
    std::filesystem::path design;
    std::filesystem::path frame;
};

SheetFiles sheetFilesIn(const UserFolders& folders);

// Registers the sheet's routes over `files` (the design is loaded now):
//   GET  /api/sheet/design         the current design as JSON (the default when none is saved)
//   POST /api/sheet/design         operator: replaces the design (a strict JSON record)
//   GET  /api/sheet/frame          the stored frame (image/png), 404 without one
//   POST /api/sheet/frame          operator: a PNG of 1200 x 1800 becomes the frame
//   POST /api/sheet/frame-removal  operator: removes the frame
// `operators` must outlive the router.
void registerSheetDesign(http::Router& router, const OperatorCheck& operators,
                         std::string boothToken, SheetFiles files);

}  // namespace y4
