#include "http/static_content.h"

#include <ctime>
#include <string>
#include <vector>

#include "http/answers.h"
#include "platform/random.h"

namespace y4::http {

namespace {

using SystemClock = std::chrono::system_clock;

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

enum class RangeParse { none, ok, unsatisfiable, invalid };

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<std::uint64_t> parseNumber(std::string_view text) {
    if (text.empty() || text.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Reads a Range header ("bytes=0-99,200-,-50") against a content of `size` bytes.
RangeParse parseRanges(std::string_view header, std::uint64_t size, std::vector<ByteRange>& out) {
    constexpr std::string_view prefix = "bytes=";
    if (!header.starts_with(prefix)) {
        return RangeParse::invalid;
    }
    header.remove_prefix(prefix.size());
    bool anyRange = false;
    while (true) {
        std::size_t comma = header.find(',');
        std::string_view item = trim(header.substr(0, comma));
        if (!item.empty()) {
            anyRange = true;
            std::size_t dash = item.find('-');
            if (dash == std::string_view::npos) {
                return RangeParse::invalid;
            }
            std::string_view first = trim(item.substr(0, dash));
            std::string_view last = trim(item.substr(dash + 1));
            ByteRange range;
            if (first.empty()) {
                auto suffix = parseNumber(last);
                if (!suffix) {
                    return RangeParse::invalid;
                }
                range.length = std::min(*suffix, size);
                range.start = size - range.length;
            } else {
                auto start = parseNumber(first);
                auto end =
                    last.empty() ? std::optional<std::uint64_t>(size - 1) : parseNumber(last);
                if (!start || !end || (!last.empty() && *end < *start)) {
                    return RangeParse::invalid;
                }
                if (*start < size) {  // a range starting past the end cannot be served
                    range.start = *start;
                    range.length = std::min(*end, size - 1) - range.start + 1;
                }
            }
            if (range.length > 0) {
                out.push_back(range);
            }
        }
        if (comma == std::string_view::npos) {
            break;
        }
        header.remove_prefix(comma + 1);
    }
    if (!anyRange) {
        return RangeParse::invalid;
    }
    return out.empty() ? RangeParse::unsatisfiable : RangeParse::ok;
}

// The clock counts nanoseconds in 64 bits: from 1677 to 2262. A date outside (the four-digit
// years of HTTP dates reach 9999) is no date it can compare, and counts as no date at all.
std::optional<SystemClock::time_point> clockTime(std::time_t seconds) {
    constexpr auto last = std::chrono::floor<std::chrono::seconds>(SystemClock::duration::max());
    constexpr auto first = std::chrono::ceil<std::chrono::seconds>(SystemClock::duration::min());
    if (seconds > last.count() || seconds < first.count()) {
        return std::nullopt;
    }
    return SystemClock::time_point(std::chrono::seconds(seconds));
}

SystemClock::time_point toSeconds(SystemClock::time_point time) {
    return std::chrono::floor<std::chrono::seconds>(time);
}

BodyPiece slice(const Content& content, std::uint64_t start, std::uint64_t length) {
    if (const auto* bytes = std::get_if<StaticBytes>(&content.source)) {
        return StaticBytes{bytes->bytes.substr(start, length)};
    }
    return FileSlice{std::get<std::shared_ptr<BodyFile>>(content.source), start, length};
}

std::string contentRange(const ByteRange& range, std::uint64_t size) {
    return "bytes " + std::to_string(range.start) + "-" +
           std::to_string(range.start + range.length - 1) + "/" + std::to_string(size);
}

// Conditional checks: nullopt to go on serving, or the answer that ends the request.
std::optional<Response> checkPreconditions(const Request& request, const Content& content) {
    if (!content.modified) {
        return std::nullopt;
    }
    SystemClock::time_point modified = toSeconds(*content.modified);
    if (auto since = request.header("If-Unmodified-Since"); since && !request.header("If-Match")) {
        if (auto time = parseHttpDate(*since); time && modified > *time) {
            Response response;
            response.status = 412;
            return response;
        }
    }
    if (auto since = request.header("If-Modified-Since");
        since && !request.header("If-None-Match") &&
        (request.method() == "GET" || request.method() == "HEAD")) {
        if (auto time = parseHttpDate(*since); time && modified <= *time) {
            Response response;
            response.status = 304;
            response.headers.set("Last-Modified", formatHttpDate(modified));
            return response;
        }
    }
    return std::nullopt;
}

// If-Range with a date lets the ranges through only when the content is unchanged since.
bool rangesApply(const Request& request, const Content& content) {
    auto ifRange = request.header("If-Range");
    if (!ifRange) {
        return true;
    }
    auto time = parseHttpDate(*ifRange);
    return time && content.modified && toSeconds(*content.modified) == *time;
}

}  // namespace

std::string formatHttpDate(SystemClock::time_point time) {
    std::time_t seconds = SystemClock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
    return text;
}

std::optional<SystemClock::time_point> parseHttpDate(std::string_view text) {
    std::string copy(text);
    std::tm parts{};
    // RFC 1123, then RFC 850 and asctime, as HTTP/1.1 asks servers to accept.
    for (const char* format :
         {"%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %d %H:%M:%S %Y"}) {
        parts = {};
        const char* end = strptime(copy.c_str(), format, &parts);
        if (end != nullptr && *end == '\0') {
            return clockTime(timegm(&parts));
        }
    }
    return std::nullopt;
}

Response serveContent(const Request& request, std::string_view contentType,
                      const Content& content) {
    if (auto early = checkPreconditions(request, content)) {
        return std::move(*early);
    }
    // Without a type from the caller the bytes go out as plain bytes: guessing from what
    // they look like could turn a carried file into a page of the service's origin.
    if (contentType.empty()) {
        contentType = "application/octet-stream";
    }
    Response response;
    if (content.modified) {
        response.headers.set("Last-Modified", formatHttpDate(*content.modified));
    }
    response.headers.set("Accept-Ranges", "bytes");
    response.headers.set("Content-Type", std::string(contentType));

    std::vector<ByteRange> ranges;
    auto rangeHeader = request.header("Range");
    RangeParse parsed = RangeParse::none;
    if (rangeHeader && rangesApply(request, content)) {
        parsed = parseRanges(*rangeHeader, content.size, ranges);
    }
    if (parsed == RangeParse::unsatisfiable) {
        Response refused = textError(416, "invalid range: failed to overlap");
        refused.headers.set("Content-Range", "bytes */" + std::to_string(content.size));
        return refused;
    }
    std::uint64_t asked = 0;
    for (const auto& range : ranges) {
        asked += range.length;
    }
    // Ranges adding up to more than the whole are answered with the whole, as a defence
    // against requests that make the server send the same bytes many times.
    if (parsed != RangeParse::ok || asked > content.size) {
        response.body.push_back(slice(content, 0, content.size));
        return response;
    }

    response.status = 206;
    if (ranges.size() == 1) {
        response.headers.set("Content-Range", contentRange(ranges[0], content.size));
        response.body.push_back(slice(content, ranges[0].start, ranges[0].length));
        return response;
    }
    auto boundaryBytes = randomBytes(15);
    std::string boundary = "y4";
    for (unsigned char byte : boundaryBytes.value_or("0123456789abcde")) {
        constexpr char hex[] = "0123456789abcdef";
        boundary += hex[byte >> 4];
        boundary += hex[byte & 15];
    }
    response.headers.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        std::string partHeader = (i == 0 ? "--" : "\r\n--") + boundary + "\r\n";
        partHeader += "Content-Type: " + std::string(contentType) + "\r\n";
        partHeader += "Content-Range: " + contentRange(ranges[i], content.size) + "\r\n\r\n";
        response.write(partHeader);
        response.body.push_back(slice(content, ranges[i].start, ranges[i].length));
    }
    response.write("\r\n--" + boundary + "--\r\n");
    return response;
}

}  // namespace y4::http
