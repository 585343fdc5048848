/*
 * Finds the pixel size of a JPEG by walking its marker segments up to the frame header, without
 * decoding image data. Both public overloads wrap their source in a positional read, which a small
 * forward-only buffer turns into single bytes for the parser. The parser skips tables and metadata
 * by their lengths and hands over to the frame check at the first supported frame marker. That
 * check also refuses component layouts and sampling factors outside a fixed set, so a size comes
 * back only for headers that pass it.
 */
#include "photo/jpeg_header.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace y4 {

namespace {

// Second bytes of the two-byte markers; the first is 0xFF.
constexpr std::uint8_t sof0 = 0xC0;  // baseline
constexpr std::uint8_t sof1 = 0xC1;  // extended sequential
constexpr std::uint8_t sof2 = 0xC2;  // progressive
constexpr std::uint8_t dht = 0xC4;
constexpr std::uint8_t rst0 = 0xD0;
constexpr std::uint8_t rst7 = 0xD7;
constexpr std::uint8_t soi = 0xD8;
constexpr std::uint8_t eoi = 0xD9;
constexpr std::uint8_t sos = 0xDA;
constexpr std::uint8_t dqt = 0xDB;
constexpr std::uint8_t dri = 0xDD;
constexpr std::uint8_t app0 = 0xE0;
constexpr std::uint8_t app15 = 0xEF;
constexpr std::uint8_t com = 0xFE;

// Positional reads: the count read (0 at the end) or nothing on failure.
using ReadAt = std::function<std::optional<std::size_t>(std::uint64_t, std::span<char>)>;

// Sequential bytes over positional reads, through a small buffer.
class ByteInput {
  public:
    explicit ByteInput(ReadAt read) : read_(std::move(read)) {}

    // The next byte, or nothing when the input ends or fails.
    std::optional<std::uint8_t> next() {
        if (pos_ == end_ && !refill()) {
            return std::nullopt;
        }
        return static_cast<std::uint8_t>(buffer_[pos_++]);
    }

    // On failure `into` may be partly filled, so its content must not be used.
    bool readExact(std::span<std::uint8_t> into) {
        for (auto& byte : into) {
            auto got = next();
            if (!got) {
                return false;
            }
            byte = *got;
        }
        return true;
    }

    bool skip(std::size_t count) {
        // Takes what the buffer still holds first. With 10 bytes buffered and 65 to skip, 55
        // remain: `offset_` moves on by 54 and `next()` refills there to read the last one. Only
        // this works for the jump, because `offset_` is the source position just after the
        // buffered bytes.
        std::size_t buffered = std::min(count, end_ - pos_);
        pos_ += buffered;
        count -= buffered;
        // Also covers a skip of zero, which would make `count - 1` below wrap around.
        if (count == 0) {
            return true;
        }
        // Skipped bytes must exist, as a decoder that reads past them would insist.
        offset_ += count - 1;
        return next().has_value();
    }

  private:
    bool refill() {
        auto got = read_(offset_, std::span<char>(buffer_));
        // End of input and a failed read look the same to callers. The buffer positions stay
        // equal, so a later `next()` tries the read again.
        if (!got || *got == 0) {
            return false;
        }
        offset_ += *got;
        pos_ = 0;
        // A short read is fine: only the bytes received count as buffered.
        end_ = *got;
        return true;
    }

    ReadAt read_;
    std::array<char, 4096> buffer_{};
    std::uint64_t offset_ = 0;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// `hs` and `vs` must already hold the factors of the components before `index`, as later
// components are judged against them. `hv` is the raw byte with `h` in its high half and `v` in
// its low half.
bool unsupportedSampling(int components, int index, int h, int v, const int (&hs)[4],
                         const int (&vs)[4], std::uint8_t hv) {
    if (h == 3 || v == 3) {
        return true;
    }
    switch (components) {
        case 3:
            if (index == 0) {
                return v == 4;
            }
            if (index == 1) {
                // The first component's factors must be whole multiples of the second's: 2x2
                // followed by 1x1 passes, 1x1 followed by 2x1 does not. The third must then equal
                // the second.
                return hs[0] % h != 0 || vs[0] % v != 0;
            }
            return hs[1] != h || vs[1] != v;
        case 4:
            if (index == 0) {
                // Four components allow just two layouts: all 1x1, or 2x2, 1x1, 1x1, 2x2.
                return hv != 0x11 && hv != 0x22;
            }
            if (index == 1 || index == 2) {
                return hv != 0x11;
            }
            return hs[0] != h || vs[0] != v;
        default:
            return false;
    }
}

// The frame header after its length: precision, size, components and their sampling.
Result<JpegSize> readFrame(ByteInput& input, int length) {
    // Six fixed bytes, then three per component: a length of 15 means three components. The checks
    // below cap the length at 18, which is exactly what `frame` holds.
    int components = (length - 6) / 3;
    if (length < 9 || (length - 6) % 3 != 0 ||
        (components != 1 && components != 3 && components != 4)) {
        return fail("unsupported number of components");
    }
    std::array<std::uint8_t, 6 + 3 * 4> frame{};
    if (!input.readExact(std::span(frame).first(static_cast<std::size_t>(length)))) {
        return fail("frame header cut short");
    }
    if (frame[0] != 8) {
        return fail("unsupported precision");
    }
    // Big-endian fields, with the height stored before the width: bytes 0x07 0x80 give 7 * 256 +
    // 128 = 1920.
    JpegSize size{frame[3] << 8 | frame[4], frame[1] << 8 | frame[2]};
    // The count stored in the header must agree with the one derived from its length.
    if (frame[5] != components) {
        return fail("frame header has the wrong length");
    }
    int ids[4] = {};
    int hs[4] = {};
    int vs[4] = {};
    for (int i = 0; i < components; ++i) {
        const std::uint8_t* entry = &frame[6 + 3 * i];
        ids[i] = entry[0];
        for (int j = 0; j < i; ++j) {
            if (ids[j] == ids[i]) {
                return fail("repeated component identifier");
            }
        }
        if (entry[2] > 3) {
            return fail("bad quantisation table number");
        }
        int h = entry[1] >> 4;
        int v = entry[1] & 0x0F;
        if (h < 1 || h > 4 || v < 1 || v > 4) {
            return fail("bad sampling factors");
        }
        if (unsupportedSampling(components, i, h, v, hs, vs, entry[1])) {
            return fail("unsupported sampling factors");
        }
        // One component is not interleaved: its factors do not matter.
        hs[i] = components == 1 ? 1 : h;
        vs[i] = components == 1 ? 1 : v;
    }
    return size;
}

Result<JpegSize> parseHeader(ByteInput& input) {
    std::array<std::uint8_t, 2> pair{};
    if (!input.readExact(pair) || pair[0] != 0xFF || pair[1] != soi) {
        return fail("missing start-of-image marker");
    }
    for (;;) {
        if (!input.readExact(pair)) {
            return fail("header cut short");
        }
        // Stray bytes between segments are passed over, as decoders do.
        while (pair[0] != 0xFF) {
            pair[0] = pair[1];
            auto next = input.next();
            if (!next) {
                return fail("header cut short");
            }
            pair[1] = *next;
        }
        std::uint8_t marker = pair[1];
        if (marker == 0) {
            continue;  // an escaped 0xFF outside a scan: stray data
        }
        while (marker == 0xFF) {  // fill bytes before a marker
            auto next = input.next();
            if (!next) {
                return fail("header cut short");
            }
            marker = *next;
        }
        if (marker == eoi) {
            return fail("missing frame header");
        }
        // Restart markers carry no length field, so reading one here would swallow the start of
        // the next marker.
        if (marker >= rst0 && marker <= rst7) {
            continue;
        }
        if (!input.readExact(pair)) {
            return fail("header cut short");
        }
        // The stored length counts its own two bytes: 2 means an empty segment, while 0 and 1 turn
        // negative and are refused.
        int length = (pair[0] << 8 | pair[1]) - 2;
        if (length < 0) {
            return fail("short segment length");
        }
        if (marker == sof0 || marker == sof1 || marker == sof2) {
            return readFrame(input, length);
        }
        // Scan data starts here, so a frame header can no longer come before it.
        if (marker == sos) {
            return fail("missing frame header");
        }
        bool known = marker == dht || marker == dqt || marker == dri ||
                     (marker >= app0 && marker <= app15) || marker == com;
        // Checked before skipping, so other frame types such as 0xC3 end in an error instead of
        // being passed over as metadata.
        if (!known) {
            return fail(marker < 0xC0 ? "unknown marker" : "unsupported marker");
        }
        if (!input.skip(static_cast<std::size_t>(length))) {
            return fail("header cut short");
        }
    }
}

}  // namespace

Result<JpegSize> jpegHeaderSize(std::string_view bytes) {
    ByteInput input([bytes](std::uint64_t offset, std::span<char> into) {
        // Skipping can move the offset past the end; without this check the subtraction below
        // would wrap and `copy` would throw.
        if (offset >= bytes.size()) {
            return std::optional<std::size_t>(0);
        }
        std::size_t count = std::min<std::size_t>(into.size(), bytes.size() - offset);
        bytes.copy(into.data(), count, offset);
        return std::optional<std::size_t>(count);
    });
    return parseHeader(input);
}

Result<JpegSize> jpegHeaderSize(const File& file) {
    ByteInput input([&file](std::uint64_t offset, std::span<char> into) {
        auto got = file.readAt(offset, into);
        // The read error itself is dropped; the parser reports it as a header cut short or a
        // missing start marker.
        return got ? std::optional<std::size_t>(*got) : std::nullopt;
    });
    return parseHeader(input);
}

}  // namespace y4
