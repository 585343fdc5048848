// The multipart reader as the series intake drives it: the first input line is the
// Content-Type, the first byte after it the size of the pieces the body arrives in, the rest
// the body, read under the intake's body limit and each part up to its own limit.
#include <array>
#include <cstdint>
#include <string_view>

#include "body_stream.h"
#include "gallery/gallery.h"
#include "http/multipart.h"

namespace {

using y4::fuzz::BodyStream;

void readParts(y4::http::MultipartReader& reader) {
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        auto part = reader.nextPart();
        if (!part || !*part) {
            return;
        }
        const bool thumb = (*part)->formName == "thumb";
        const std::size_t limit = thumb ? y4::thumbLimit : y4::storedImageLimit;
        std::size_t copied = 0;
        while (copied <= limit) {
            std::size_t want = std::min(chunk.size(), limit + 1 - copied);
            auto got = reader.read(std::span(chunk).first(want));
            if (!got) {
                // A broken body stays broken.
                Y4_FUZZ_CHECK(!reader.nextPart());
                return;
            }
            if (*got == 0) {
                break;
            }
            Y4_FUZZ_CHECK(*got <= want);
            copied += *got;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view contentType = y4::fuzz::takeLine(input);
    std::size_t piece = 1 + (input.empty() ? 0 : static_cast<unsigned char>(input.front()) % 64);
    if (!input.empty()) {
        input.remove_prefix(1);
    }
    // Most runs take the body in whole; some in small pieces.
    if (piece > 16) {
        piece = input.size() + 1;
    }
    y4::http::Headers headers;
    headers.set("Content-Type", std::string(contentType));
    BodyStream body(input, piece);
    y4::http::Request request("POST", "/api/gallery/capture?id=x", std::move(headers), &body);
    request.setBodyLimit(y4::seriesBodyLimit);
    auto reader = y4::http::MultipartReader::open(request);
    if (reader) {
        readParts(*reader);
    }
    return 0;
}
