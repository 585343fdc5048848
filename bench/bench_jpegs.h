/*
 * Draws a colour gradient with grain and encodes it as a JPEG in memory, using the same pixels for
 * the same dimensions on each call.
 */
#pragma once

// Photo-like test pictures for the gallery benchmarks: smooth colour with fine noise, so
// that they compress like camera pictures rather than like flat graphics.
#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/padded_jpeg.h"

namespace y4::bench {

inline std::string photoJpeg(int width, int height, int quality) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3);
    // The seed must not be zero: the shifts and XORs below would then yield zero forever.
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // The remainder 0 to 40 becomes -20 to 20. One grain value serves all three channels,
            // and the clamp below turns 250 + 20 into 255.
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
    // The bytes are copied before tjFree releases them. A failure becomes an empty string, so
    // buffer and encoder are released before the throw.
    std::string jpeg = failed ? std::string() : std::string(reinterpret_cast<char*>(out), size);
    tjFree(out);
    tjDestroy(encoder);
    if (jpeg.empty()) {
        throw std::runtime_error("cannot encode the benchmark picture");
    }
    return jpeg;
}

using test::paddedJpeg;

}  // namespace y4::bench
