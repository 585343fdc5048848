#include "gallery/thumbnail.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace y4 {

namespace {

struct HandleCloser {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, HandleCloser>;

struct BufferFree {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

ThumbnailSize thumbnailSize(int width, int height, int side) {
    std::int64_t longest = std::max({width, height, side});
    auto scaled = [&](int length) {
        return static_cast<int>(std::max<std::int64_t>(1, std::int64_t{length} * side / longest));
    };
    return {scaled(width), scaled(height)};
}

Result<RgbImage> decodeJpegImage(std::string_view jpeg) {
    TjHandle decoder(tjInitDecompress());
    if (!decoder) {
        return fail("jpeg: no decoder");
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(jpeg.data());
    int width = 0;
    int height = 0;
    int subsampling = 0;
    int colourspace = 0;
    if (tjDecompressHeader3(decoder.get(), bytes, jpeg.size(), &width, &height, &subsampling,
                            &colourspace) != 0 ||
        width < 1 || height < 1) {
        return fail("jpeg: unreadable header");
    }
    RgbImage image{width, height, {}};
    image.pixels.resize(static_cast<std::size_t>(width) * height * 3);
    // Chroma is sampled by nearest neighbour, as the thumbnail samples pixels anyway.
    if (tjDecompress2(decoder.get(), bytes, jpeg.size(), image.pixels.data(), width, 0, height,
                      TJPF_RGB, TJFLAG_FASTUPSAMPLE | TJFLAG_STOPONWARNING) != 0) {
        return fail(std::string("jpeg: ") + tjGetErrorStr2(decoder.get()));
    }
    return image;
}

RgbImage nearestThumbnail(const RgbImage& source, int side) {
    auto [tw, th] = thumbnailSize(source.width, source.height, side);
    RgbImage thumb{tw, th, std::vector<unsigned char>(static_cast<std::size_t>(tw) * th * 3)};
    std::vector<std::size_t> columns(static_cast<std::size_t>(tw));
    for (int x = 0; x < tw; ++x) {
        columns[static_cast<std::size_t>(x)] =
            static_cast<std::size_t>(std::int64_t{x} * source.width / tw) * 3;
    }
    unsigned char* out = thumb.pixels.data();
    for (int y = 0; y < th; ++y) {
        auto sourceRow = static_cast<std::size_t>(std::int64_t{y} * source.height / th);
        const unsigned char* row = source.pixels.data() + sourceRow * source.width * 3;
        for (std::size_t column : columns) {
            std::memcpy(out, row + column, 3);
            out += 3;
        }
    }
    return thumb;
}

Result<std::string> encodeJpegImage(const RgbImage& image, int quality) {
    TjHandle encoder(tjInitCompress());
    if (!encoder) {
        return fail("jpeg: no encoder");
    }
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int failed = tjCompress2(encoder.get(), image.pixels.data(), image.width, 0, image.height,
                             TJPF_RGB, &out, &size, TJSAMP_420, quality, 0);
    std::unique_ptr<unsigned char, BufferFree> owned(out);
    if (failed != 0) {
        return fail(std::string("jpeg: ") + tjGetErrorStr2(encoder.get()));
    }
    return std::string(reinterpret_cast<const char*>(out), size);
}

}  // namespace y4
