#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace y4::test {

// PNG files made in code for the frame tests, encoded by libspng.
enum class PngKind {
    rgba8,      // 8-bit RGBA: transparent left half, opaque red right half
    rgba16,     // the same picture with 16 bits per channel
    palette,    // indexed colours, with tRNS making the left half transparent
    opaqueRgb,  // 8-bit RGB, no transparency at all
    noisyRgba8  // 8-bit RGBA noise, as a photographic frame: megabytes of image data
};
std::string makePng(PngKind kind, std::uint32_t width = 1200, std::uint32_t height = 1800);

// One chunk with its length and checksum.
std::string pngChunk(std::string_view type, std::string_view data);

// A signature and an IHDR claiming `width` x `height` (8-bit RGBA), then IEND: no image data.
std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height);

// `png` with `chunk` inserted right after its IHDR.
std::string insertAfterHeader(const std::string& png, const std::string& chunk);

// zlib's compression of `size` zero bytes.
std::string deflatedZeros(std::size_t size);

}  // namespace y4::test
