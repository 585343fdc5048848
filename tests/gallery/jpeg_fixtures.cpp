/*
 * Makes JPEG pictures with TurboJPEG and picks them apart again for the tests. One path encodes a
 * computed gradient, and another decodes a JPEG back to RGB rows without padding. In between,
 * plain byte walks follow the segments from just behind the two-byte start marker. The frame
 * header found that way is the anchor for rewriting the picture's size and for cutting the file
 * short. The walks expect segments laid back to back, as the encoder writes them.
 */
#include "tests/gallery/jpeg_fixtures.h"

#include <turbojpeg.h>

#include <stdexcept>

namespace y4::test {

// Red runs from 0 in the first column to 255 in the last, green likewise down the rows, and blue
// switches between 40 and 200 in squares of 16 pixels. The divisor is at least 1, so a picture one
// pixel wide or high does not divide by zero.
void gradientColour(int x, int y, int width, int height, unsigned char rgb[3]) {
    rgb[0] = static_cast<unsigned char>(x * 255 / std::max(1, width - 1));
    rgb[1] = static_cast<unsigned char>(y * 255 / std::max(1, height - 1));
    rgb[2] = static_cast<unsigned char>(((x / 16) + (y / 16)) % 2 == 0 ? 40 : 200);
}

std::string makeJpeg(int width, int height, int quality, bool gray) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            gradientColour(x, y, width, height,
                           &pixels[(static_cast<std::size_t>(y) * width + x) * 3]);
        }
    }
    tjhandle encoder = tjInitCompress();
    // A null buffer with size 0 makes TurboJPEG allocate the output itself, so it has to go back
    // through tjFree.
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int failed = tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &out, &size,
                             gray ? TJSAMP_GRAY : TJSAMP_420, quality, 0);
    std::string jpeg =
        failed != 0 ? std::string() : std::string(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(encoder);
    // Thrown only after the buffer and the encoder are released, so a failure leaks neither.
    if (jpeg.empty()) {
        throw std::runtime_error("the test picture could not be encoded");
    }
    return jpeg;
}

std::size_t frameHeaderOffset(const std::string& jpeg) {
    std::size_t pos = 2;
    while (pos + 4 <= jpeg.size()) {
        auto marker = static_cast<unsigned char>(jpeg[pos + 1]);
        // The length is big-endian and counts its own two bytes but not the marker. With 00 10 the
        // segment has length 16 and the next marker starts 18 bytes further on.
        std::size_t length = static_cast<unsigned char>(jpeg[pos + 2]) << 8 |
                             static_cast<unsigned char>(jpeg[pos + 3]);
        if (marker >= 0xC0 && marker <= 0xC2) {
            return pos;
        }
        pos += 2 + length;
    }
    throw std::runtime_error("no frame header in the test picture");
}

std::string withFrameSize(std::string jpeg, int width, int height) {
    std::size_t at = frameHeaderOffset(jpeg) + 5;  // marker, length, precision
    // Height comes before width, each with the high byte first: 2500 is 0x09C4 and is stored as 09
    // C4.
    jpeg[at] = static_cast<char>(height >> 8);
    jpeg[at + 1] = static_cast<char>(height & 0xFF);
    jpeg[at + 2] = static_cast<char>(width >> 8);
    jpeg[at + 3] = static_cast<char>(width & 0xFF);
    return jpeg;
}

std::string cutAfterFrameHeader(const std::string& jpeg) {
    std::size_t at = frameHeaderOffset(jpeg);
    std::size_t length =
        static_cast<unsigned char>(jpeg[at + 2]) << 8 | static_cast<unsigned char>(jpeg[at + 3]);
    return jpeg.substr(0, at + 2 + length);
}

std::map<int, std::array<int, 64>> quantisationTables(const std::string& jpeg) {
    // Where the n-th value of a DQT segment (zigzag order) belongs in the 8 × 8 block.
    static constexpr int zigzag[64] = {
        0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(jpeg.at(at)); };
    std::map<int, std::array<int, 64>> tables;
    std::size_t pos = 2;
    // Stops at the start of scan (DA), because the compressed data behind it is not divided into
    // segments with lengths.
    while (pos + 4 <= jpeg.size() && byte(pos) == 0xFF && byte(pos + 1) != 0xDA) {
        std::size_t end = pos + 2 + (byte(pos + 2) << 8 | byte(pos + 3));
        if (byte(pos + 1) == 0xDB) {
            // A segment may hold several tables, each one byte of precision and number followed by
            // 64 values. A nonzero upper half means 16-bit values, which ends the reading of this
            // segment.
            for (std::size_t at = pos + 4; at + 65 <= end && byte(at) >> 4 == 0; at += 65) {
                auto& table = tables[byte(at) & 0x0F];
                for (int n = 0; n < 64; ++n) {
                    // The third value read (n = 2) goes to index 8, the first column of the second
                    // row.
                    table[static_cast<std::size_t>(zigzag[n])] = byte(at + 1 + std::size_t(n));
                }
            }
        }
        pos = end;
    }
    return tables;
}

DecodedJpeg decodeJpeg(const std::string& jpeg) {
    DecodedJpeg image;
    tjhandle decoder = tjInitDecompress();
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    if (tjDecompressHeader3(decoder, bytes, jpeg.size(), &width, &height, &subsampling,
                            &colourspace) == 0) {
        image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
        if (tjDecompress2(decoder, bytes, jpeg.size(), image.rgb.data(), width, 0, height, TJPF_RGB,
                          0) == 0) {
            // The size is filled in only once the pixels are decoded, so a readable header with
            // broken image data still gives width 0.
            image.width = width;
            image.height = height;
        }
    }
    tjDestroy(decoder);
    return image;
}

}  // namespace y4::test
