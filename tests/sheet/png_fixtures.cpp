/*
 * Builds PNG files in memory, some whole and some deliberately incomplete. makePng fills a sample
 * buffer with pixels and lets libspng encode it, while the chunk helpers put bytes together by
 * hand and so can make files that an encoder would not write. A finished file can be passed
 * through insertAfterHeader to gain an extra chunk, whose data may come from deflatedZeros. Errors
 * that libspng or zlib report here end the test with an exception.
 */
#include "tests/sheet/png_fixtures.h"

#include <spng.h>
#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace y4::test {

namespace {

// PNG stores its numbers with the most significant byte first. Shifting gives that order on any
// host: 1200 (0x4B0) becomes 00 00 04 B0.
void appendBigEndian(std::string& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
}

// libspng reports success as 0. `what` names the step in the exception's text, since the status
// alone doesn't tell which call failed.
void check(int status, const char* what) {
    if (status != 0) {
        throw std::runtime_error(std::string(what) + ": " + spng_strerror(status));
    }
}

// Lets unique_ptr free the context even when check throws halfway through an encoding.
struct ContextFree {
    void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

// The pixels of `kind`: left half transparent, right half opaque red.
std::vector<unsigned char> pixels(PngKind kind, std::uint32_t width, std::uint32_t height) {
    std::vector<unsigned char> out;
    // A fixed seed gives the same noise in each call. It must not be zero, because the shifts and
    // XORs below would then yield only zeros.
    std::uint32_t noise = 2463534242u;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // For a width of 1200, columns 0 to 599 are left and 600 to 1199 right.
            bool left = x < width / 2;
            switch (kind) {
                case PngKind::rgba8:
                    out.insert(out.end(),
                               {0xFF, 0x00, 0x00, static_cast<unsigned char>(left ? 0x00 : 0xFF)});
                    break;
                case PngKind::rgba16:
                    // Big-endian 16-bit samples.
                    out.insert(out.end(), {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                           static_cast<unsigned char>(left ? 0x00 : 0xFF),
                                           static_cast<unsigned char>(left ? 0x00 : 0xFF)});
                    break;
                case PngKind::palette:
                    // One byte per pixel, an index into the palette that makePng sets: 0 is its
                    // transparent entry, 1 the red one.
                    out.push_back(left ? 0 : 1);
                    break;
                case PngKind::opaqueRgb:
                    out.insert(out.end(), {0xFF, 0x00, 0x00});
                    break;
                case PngKind::noisyRgba8:
                    for (int channel = 0; channel < 4; ++channel) {
                        // One xorshift step per channel, alpha included. The result hardly
                        // compresses, which is what makes the encoded file large.
                        noise ^= noise << 13;
                        noise ^= noise >> 17;
                        noise ^= noise << 5;
                        out.push_back(static_cast<unsigned char>(noise));
                    }
                    break;
            }
        }
    }
    return out;
}

}  // namespace

std::string makePng(PngKind kind, std::uint32_t width, std::uint32_t height) {
    std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(SPNG_CTX_ENCODER));
    // Has to be set before encoding, so that libspng collects the file in memory for
    // spng_get_png_buffer.
    spng_set_option(context.get(), SPNG_ENCODE_TO_BUFFER, 1);
    spng_ihdr header{};
    header.width = width;
    header.height = height;
    switch (kind) {
        case PngKind::rgba8:
        case PngKind::noisyRgba8:
            header.bit_depth = 8;
            header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
            break;
        case PngKind::rgba16:
            header.bit_depth = 16;
            header.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
            break;
        case PngKind::palette:
            header.bit_depth = 8;
            header.color_type = SPNG_COLOR_TYPE_INDEXED;
            break;
        case PngKind::opaqueRgb:
            header.bit_depth = 8;
            header.color_type = SPNG_COLOR_TYPE_TRUECOLOR;
            break;
    }
    check(spng_set_ihdr(context.get(), &header), "ihdr");
    if (kind == PngKind::palette) {
        spng_plte palette{};
        palette.n_entries = 2;
        palette.entries[0] = {0x00, 0x00, 0xFF, 0};
        palette.entries[1] = {0xFF, 0x00, 0x00, 0};
        check(spng_set_plte(context.get(), &palette), "plte");
        spng_trns transparency{};
        // tRNS may list fewer entries than the palette. Entry 1 has no alpha here and therefore
        // stays opaque.
        transparency.n_type3_entries = 1;
        transparency.type3_alpha[0] = 0;
        check(spng_set_trns(context.get(), &transparency), "trns");
    }
    std::vector<unsigned char> image = pixels(kind, width, height);
    // SPNG_FMT_PNG takes samples in the layout the header declares, so pixels and the switch above
    // must agree on each kind: rgba8 at 1200 x 1800 needs 1200 * 1800 * 4 = 8,640,000 bytes.
    // Finalizing also writes IEND.
    check(spng_encode_image(context.get(), image.data(), image.size(), SPNG_FMT_PNG,
                            SPNG_ENCODE_FINALIZE),
          "encode");
    std::size_t size = 0;
    int error = 0;
    // The buffer now belongs to the caller, hence the copy and the free below.
    void* buffer = spng_get_png_buffer(context.get(), &size, &error);
    check(error, "buffer");
    std::string png(static_cast<const char*>(buffer), size);
    std::free(buffer);
    return png;
}

// The length counts the data alone, while the checksum covers type and data but not the length.
std::string pngChunk(std::string_view type, std::string_view data) {
    std::string chunk;
    appendBigEndian(chunk, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type) + std::string(data);
    chunk += body;
    appendBigEndian(chunk, static_cast<std::uint32_t>(
                               crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
    return chunk;
}

std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height) {
    std::string header;
    appendBigEndian(header, width);
    appendBigEndian(header, height);
    // Bit depth 8, colour type 6 (RGBA), then compression, filter and interlace methods 0. With
    // the two dimensions this makes the 13 bytes of an IHDR.
    header += std::string{8, 6, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IEND", "");
}

std::string insertAfterHeader(const std::string& png, const std::string& chunk) {
    // Signature (8) and IHDR (4 length + 4 type + 13 data + 4 checksum).
    constexpr std::size_t afterHeader = 8 + 25;
    return png.substr(0, afterHeader) + chunk + png.substr(afterHeader);
}

std::string deflatedZeros(std::size_t size) {
    std::string zeros(size, '\0');
    // compressBound gives the worst case. compress2 replaces `length` with the size really
    // written, and the resize below cuts off the rest.
    uLongf length = compressBound(size);
    std::string out(length, '\0');
    if (compress2(reinterpret_cast<Bytef*>(out.data()), &length,
                  reinterpret_cast<const Bytef*>(zeros.data()), size, 9) != Z_OK) {
        throw std::runtime_error("compress2 failed");
    }
    out.resize(length);
    return out;
}

}  // namespace y4::test
