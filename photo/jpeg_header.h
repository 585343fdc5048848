#pragma once

#include <string_view>

#include "platform/error.h"
#include "platform/file.h"

namespace y4 {

struct JpegSize {
    int width = 0;
    int height = 0;
};

// Reads a JPEG's size the way a decoder reads it before decoding: the start-of-image marker,
// then segment by segment up to the frame header (baseline, extended or progressive), which
// it checks as the decoder would. The image data is never looked at, so a file that ends
// right after its frame header still gives its size. Fails with a short reason otherwise.
Result<JpegSize> jpegHeaderSize(std::string_view bytes);

// The same for an open file, read from its start.
Result<JpegSize> jpegHeaderSize(const File& file);

}  // namespace y4
