#pragma once

// Photo-like test pictures for the gallery benchmarks: smooth colour with fine noise, so
// that they compress like camera pictures rather than like flat graphics.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace y4::bench {

inline std::string photoJpeg(int width, int height, int quality) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            int grain = static_cast<int>(noise % 41) - 20;
            unsigned char* pixel = &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
            int base[3] = {x * 255 / width, y * 255 / height,
                           (x + y) * 127 / (width + height) + 64};
            for (int c = 0; c < 3; ++c) {
                pixel[c] = static_cast<unsigned char>(std::clamp(base[c] + grain, 0, 255));
            }
        }
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int failed = tjCompress2(encoder, pixels.data(), width, 0, height, TJPF_RGB, &out, &size,
                             TJSAMP_420, quality, 0);
    std::string jpeg = failed ? std::string() : std::string(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(encoder);
    if (jpeg.empty()) {
        throw std::runtime_error("cannot encode the benchmark picture");
    }
    return jpeg;
}

// The picture grown to `size` bytes by comment segments right after its start marker.
inline std::string paddedJpeg(const std::string& jpeg, std::size_t size) {
    std::size_t extra = size - jpeg.size();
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

}  // namespace y4::bench
