#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace y4::test {

// A JPEG of `width` × `height` pixels made by the encoder: a colour gradient, so that
// sampling errors show. `gray` makes a one-component picture.
std::string makeJpeg(int width, int height, int quality = 90, bool gray = false);

// The same picture with the size in its frame header rewritten: a cheap way to a header that
// claims any size (the image data then no longer matches, which only decoding notices).
std::string withFrameSize(std::string jpeg, int width, int height);

// Where the frame header's marker (FF C0 to FF C2) starts.
std::size_t frameHeaderOffset(const std::string& jpeg);

// The bytes up to and including the frame header (a file cut off right after it).
std::string cutAfterFrameHeader(const std::string& jpeg);

struct DecodedJpeg {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // width × height × 3
};

// Decodes a JPEG; width 0 when it cannot be decoded.
DecodedJpeg decodeJpeg(const std::string& jpeg);

// The quantisation tables of a JPEG's DQT segments by table number, each in natural (row
// after row) order; only 8-bit tables are read.
std::map<int, std::array<int, 64>> quantisationTables(const std::string& jpeg);

// The colour the gradient of `makeJpeg` gives pixel (x, y) of a width × height picture.
void gradientColour(int x, int y, int width, int height, unsigned char rgb[3]);

}  // namespace y4::test
