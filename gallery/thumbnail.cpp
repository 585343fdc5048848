#include "gallery/thumbnail.h"

// jpeglib.h needs <cstdio> first.
#include <cstdio>
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on
#include <turbojpeg.h>

#include <algorithm>
#include <csetjmp>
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

// libjpeg reports through callbacks; this one leaves the decoder by a jump back to
// decodeInto, which holds no objects that need destroying.
struct DecodeErrors {
    jpeg_error_mgr base;  // first, so that the decoder's error pointer is ours too
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void stopDecoding(j_common_ptr info) {
    auto* errors = reinterpret_cast<DecodeErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->escape, 1);
}

// Stray bytes between segments are skipped and cost no pixel, so that warning is let pass.
// Every other warning (data cut short, a broken code) means pixels made up by the decoder.
void judgeWarning(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code != JWRN_EXTRANEOUS_DATA) {
        stopDecoding(info);
    }
}

// False, with the reason in `errors`, when the picture cannot be decoded in full.
bool decodeInto(jpeg_decompress_struct& info, DecodeErrors& errors, std::string_view jpeg,
                RgbImage& image) {
    if (setjmp(errors.escape) != 0) {
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    // Chroma is sampled by nearest neighbour, as the thumbnail samples pixels anyway.
    info.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&info);
    image.width = static_cast<int>(info.output_width);
    image.height = static_cast<int>(info.output_height);
    const std::size_t stride = std::size_t{info.output_width} * 3;
    image.pixels.resize(stride * info.output_height);
    while (info.output_scanline < info.output_height) {
        unsigned char* row = image.pixels.data() + stride * info.output_scanline;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

ThumbnailSize thumbnailSize(int width, int height, int side) {
    std::int64_t longest = std::max({width, height, side});
    auto scaled = [&](int length) {
        return static_cast<int>(std::max<std::int64_t>(1, std::int64_t{length} * side / longest));
    };
    return {scaled(width), scaled(height)};
}

Result<RgbImage> decodeJpegImage(std::string_view jpeg) {
    jpeg_decompress_struct info{};
    DecodeErrors errors{};
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = stopDecoding;
    errors.base.emit_message = judgeWarning;
    RgbImage image;
    bool decoded = decodeInto(info, errors, jpeg, image);
    jpeg_destroy_decompress(&info);
    if (!decoded) {
        return fail(std::string("jpeg: ") + errors.message);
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
