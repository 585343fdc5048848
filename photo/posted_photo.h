#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "http/request.h"
#include "http/response.h"

namespace y4 {

// The most a posted picture may hold: its body and its pixels (width × height).
inline constexpr std::size_t photoBodyLimit = 12'582'912;
inline constexpr std::uint64_t photoPixelLimit = 12'500'000;

// Takes in the picture a command carries as its whole body: read through the body limit
// (413 "Bilden är för stor." past it or when the body breaks off) and checked by its JPEG
// header (400 "Ogiltig JPEG." when the header does not parse or has too many pixels).
// Gives the bytes, or the answer that refuses them, which the caller sends as it is.
// Method, headers and content type are the caller's business (a `pageCommand` route).
std::expected<std::string, http::Response> readPhoto(http::Request& request);

}  // namespace y4
