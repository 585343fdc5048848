#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>

#include "http/request.h"
#include "http/response.h"

namespace y4::http {

// What `serveContent` sends: carried bytes or an open file of a known size.
struct Content {
    std::variant<StaticBytes, std::shared_ptr<BodyFile>> source;
    std::uint64_t size = 0;
    // The modification time, when the content has one: enables Last-Modified and the
    // If-Modified-Since and If-Unmodified-Since checks.
    std::optional<std::chrono::system_clock::time_point> modified;
};

// Answers GET and HEAD for `content` with the usual handling of conditional requests
// (304, 412) and byte ranges (206, multipart/byteranges, 416). With an empty
// `contentType` the server decides: "application/octet-stream".
Response serveContent(const Request& request, std::string_view contentType, const Content& content);

// The HTTP date form of a time ("Mon, 02 Jan 2006 15:04:05 GMT"), and its reading.
std::string formatHttpDate(std::chrono::system_clock::time_point time);
std::optional<std::chrono::system_clock::time_point> parseHttpDate(std::string_view text);

}  // namespace y4::http
