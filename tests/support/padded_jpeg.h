#pragma once

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>

namespace y4::test {

// The JPEG grown to exactly `size` bytes by comment segments after its start marker; it
// still parses and still ends in FF D9.
inline std::string paddedJpeg(const std::string& jpeg, std::size_t size) {
    std::size_t extra = size - jpeg.size();
    if (size < jpeg.size() || (extra > 0 && extra < 4)) {
        throw std::runtime_error("cannot pad to that size");
    }
    std::string padding;
    while (extra > 0) {
        std::size_t segment = std::min<std::size_t>(extra, 65537);
        if (extra - segment > 0 && extra - segment < 4) {
            segment -= 4;
        }
        std::size_t length = segment - 2;
        padding += "\xFF\xFE";
        padding += static_cast<char>(length >> 8);
        padding += static_cast<char>(length & 0xFF);
        padding.append(segment - 4, 'c');
        extra -= segment;
    }
    return jpeg.substr(0, 2) + padding + jpeg.substr(2);
}

}  // namespace y4::test
