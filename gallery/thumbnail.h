#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"

namespace y4 {

// Decoded pixels, three bytes (red, green, blue) each, row after row.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;
};

inline constexpr int thumbnailSide = 320;
inline constexpr int thumbnailQuality = 78;

// The size of the thumbnail of a width × height picture: the longest side brought down to
// `side` (smaller pictures keep their size), each side at least 1.
struct ThumbnailSize {
    int width;
    int height;
};
ThumbnailSize thumbnailSize(int width, int height, int side = thumbnailSide);

// Decodes a whole JPEG.
Result<RgbImage> decodeJpegImage(std::string_view jpeg);

// Nearest-neighbour reduction: thumbnail pixel (x, y) is source pixel
// (x × w ÷ tw, y × h ÷ th), with integer division.
RgbImage nearestThumbnail(const RgbImage& source, int side = thumbnailSide);

Result<std::string> encodeJpegImage(const RgbImage& image, int quality);

}  // namespace y4
