#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "gallery/gallery_folders.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "photo/posted_photo.h"

namespace y4 {

// POST /api/save: stores a posted sheet as a new file in the export folder and answers
// {"name": file name}.
http::Response saveSheet(http::Request& request, const PicturesSource& pictures);

// Registers /api/save (any method; its `pageCommand` guard refuses all but POST).
void registerSheetSaving(http::Router& router, std::string boothToken, PicturesSource pictures);

}  // namespace y4
