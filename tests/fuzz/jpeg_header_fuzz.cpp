// The JPEG header check a posted picture passes (its size from the header, then the pixel
// limit), through the intake of a posted photo with its body limit.
#include <cstdint>
#include <string_view>

#include "body_stream.h"
#include "photo/jpeg_header.h"
#include "photo/posted_photo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto header = y4::jpegHeaderSize(bytes);
    if (header) {
        // Sizes come from two 16-bit fields.
        Y4_FUZZ_CHECK(header->width >= 0 && header->width <= 0xFFFF);
        Y4_FUZZ_CHECK(header->height >= 0 && header->height <= 0xFFFF);
    } else {
        Y4_FUZZ_CHECK(!header.error().message.empty());
    }

    y4::fuzz::BodyStream body(bytes, bytes.size() + 1);
    y4::http::Request request("POST", "/api/print", {}, &body);
    auto photo = y4::readPhoto(request);
    bool withinLimit = header && static_cast<std::uint64_t>(header->width) *
                                         static_cast<std::uint64_t>(header->height) <=
                                     y4::photoPixelLimit;
    Y4_FUZZ_CHECK(photo.has_value() == withinLimit);
    if (photo) {
        Y4_FUZZ_CHECK(*photo == bytes);
    } else {
        Y4_FUZZ_CHECK(photo.error().status == 400);
    }
    return 0;
}
