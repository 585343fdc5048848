// Range and conditional requests against carried content: the first two bytes give the
// method, whether the content has a modification time and the content's size; every further
// line is one request header ("Range: bytes=0-9", "If-Modified-Since: ...").
#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "body_stream.h"
#include "http/static_content.h"

namespace {

using namespace std::chrono_literals;
using SystemClock = std::chrono::system_clock;

// The size taken from the input has twelve bits, so it runs from 0 to 4095 and stays within the
// array.
constexpr std::size_t contentLimit = 4096;
// The zeros do not matter: slices are judged by their addresses within this array and by their
// lengths, not by what they hold.
const std::array<char, contentLimit> contentBytes{};

// Stops the run unless the whole text is one unsigned decimal number: from_chars reports empty
// text, a sign, a leading space or an overflow as an error, and the end check refuses trailing
// characters.
std::uint64_t number(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    Y4_FUZZ_CHECK(error == std::errc() && end == text.data() + text.size());
    return value;
}

// Counts only the pieces that point into the content. Any other kind of piece adds nothing to the
// total.
std::uint64_t piecesSize(const y4::http::Response& response) {
    std::uint64_t total = 0;
    for (const auto& piece : response.body) {
        if (const auto* bytes = std::get_if<y4::http::StaticBytes>(&piece)) {
            // Every slice lies within the content.
            Y4_FUZZ_CHECK(bytes->bytes.data() >= contentBytes.data() &&
                          bytes->bytes.data() + bytes->bytes.size() <=
                              contentBytes.data() + contentBytes.size());
            total += bytes->bytes.size();
        }
    }
    return total;
}

// "bytes FIRST-LAST/SIZE" with FIRST <= LAST < SIZE; gives the length.
std::uint64_t checkContentRange(std::string_view header, std::uint64_t size) {
    Y4_FUZZ_CHECK(header.starts_with("bytes "));
    header.remove_prefix(6);
    std::size_t dash = header.find('-');
    std::size_t slash = header.find('/');
    Y4_FUZZ_CHECK(dash != std::string_view::npos && slash != std::string_view::npos &&
                  dash < slash);
    // For "bytes 0-9/100" the text left is "0-9/100", with the dash at 1 and the slash at 3: first
    // is 0, last is 9, the length 10.
    std::uint64_t first = number(header.substr(0, dash));
    std::uint64_t last = number(header.substr(dash + 1, slash - dash - 1));
    Y4_FUZZ_CHECK(number(header.substr(slash + 1)) == size);
    Y4_FUZZ_CHECK(first <= last && last < size);
    return last - first + 1;
}

// Text that is no date is passed over. A date that parses must give the same time again after
// being formatted.
void checkDate(std::string_view text) {
    auto time = y4::http::parseHttpDate(text);
    if (time) {
        auto again = y4::http::parseHttpDate(y4::http::formatHttpDate(*time));
        Y4_FUZZ_CHECK(again && *again == *time);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::uint8_t flags = data[0];
    const std::string method = (flags & 1) != 0 ? "HEAD" : "GET";
    y4::http::Content content;
    // Bits 1 to 4 of the first byte become the high bits of the size: 0x03 followed by 0x10 gives
    // HEAD and 1 * 256 + 16 = 272 bytes. Bit 0 and bit 5 stay free for the method and the
    // modification time.
    content.size = ((flags >> 1 & 0x0F) << 8 | data[1]) % (contentLimit + 1);
    content.source = y4::http::StaticBytes{std::string_view(contentBytes.data(), content.size)};
    if ((flags & 0x20) != 0) {
        // 14 December 2026, 12:00:00.5 UTC: the half second checks the rounding to seconds.
        content.modified = SystemClock::time_point(1797249600s) + 500ms;
    }

    y4::http::Headers headers;
    // Each turn takes at least one character off the input, so the loop ends even on empty lines.
    while (!input.empty()) {
        std::string_view line = y4::fuzz::takeLine(input);
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            continue;
        }
        std::string_view value = line.substr(colon + 1);
        if (value.starts_with(' ')) {
            value.remove_prefix(1);
        }
        // Every value is tried as a date, whatever its header is called.
        checkDate(value);
        headers.add(line.substr(0, colon), std::string(value));
    }
    y4::http::Request request(method, "/", std::move(headers), nullptr);
    auto response = y4::http::serveContent(request, "image/jpeg", content);

    std::uint64_t sent = piecesSize(response);
    switch (response.status) {
        case 200:
            // This holds for HEAD as well as GET, so the response to HEAD must carry the content's
            // pieces too.
            Y4_FUZZ_CHECK(sent == content.size);
            break;
        case 206:
            if (auto range = response.headers.get("Content-Range")) {
                Y4_FUZZ_CHECK(sent == checkContentRange(*range, content.size));
            } else {
                // Without a Content-Range there is no single range to compare with. The slices
                // together may still not exceed the content.
                Y4_FUZZ_CHECK(sent <= content.size);
            }
            break;
        case 304:
        case 412:
            // Both answers carry none of the content, and may come only when it has a modification
            // time.
            Y4_FUZZ_CHECK(sent == 0 && content.modified);
            break;
        case 416:
            Y4_FUZZ_CHECK(response.headers.get("Content-Range") ==
                          "bytes */" + std::to_string(content.size));
            break;
        default:
            Y4_FUZZ_CHECK(false);
    }
    return 0;
}
