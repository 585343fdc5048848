/*
 * Reads a request body under a byte limit and lets it through if its JPEG header parses and stays
 * within the pixel limit.
 */
#include "photo/posted_photo.h"

#include "http/answers.h"
#include "photo/jpeg_header.h"

namespace y4 {

std::expected<std::string, http::Response> readPhoto(http::Request& request) {
    auto body = request.readAll(photoBodyLimit);
    if (!body) {
        return std::unexpected(http::textError(413, "Bilden är för stor."));
    }
    auto size = jpegHeaderSize(*body);
    // Both sides are widened to 64 bits first, since the product of two large int dimensions could
    // overflow.
    if (!size ||
        static_cast<std::uint64_t>(size->width) * static_cast<std::uint64_t>(size->height) >
            photoPixelLimit) {
        return std::unexpected(http::textError(400, "Ogiltig JPEG."));
    }
    return std::move(*body);
}

}  // namespace y4
