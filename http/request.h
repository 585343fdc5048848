#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/headers.h"
#include "platform/error.h"

namespace y4::http {

struct Response;

// Where a request's body comes from and how its client is doing; the server implements it.
class RequestStream {
  public:
    virtual ~RequestStream() = default;
    // Reads up to `into.size()` body bytes; 0 at the end of the body. Fails on a broken
    // connection or when the request's read time-out has passed.
    virtual Result<std::size_t> readBody(std::span<char> into) = 0;
    // True once the client has closed its side of the connection or the link broke.
    virtual bool clientGone() = 0;
    // Sends `response` now, before the handler returns (see Request::pushOut).
    virtual void pushOut(Response& response) = 0;
};

// The error a body read returns when the body is longer than the reader's limit.
inline constexpr std::string_view bodyTooLarge = "http: request body too large";

class Request {
  public:
    Request(std::string method, std::string target, Headers headers, RequestStream* stream);

    const std::string& method() const { return method_; }
    // The request target as sent: path and query, percent-encoded.
    const std::string& target() const { return target_; }
    // The decoded path. Filters may rewrite it before the router sees it.
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    // The raw query (after '?'), empty when there is none.
    const std::string& rawQuery() const { return rawQuery_; }
    // The first value of query parameter `name`, decoded.
    std::optional<std::string> queryValue(std::string_view name) const;
    // False when the target could not be parsed as an origin-form path.
    bool targetValid() const { return targetValid_; }

    const Headers& headers() const { return headers_; }
    std::optional<std::string_view> header(std::string_view name) const {
        return headers_.get(name);
    }
    // The value of the first cookie called `name` in the Cookie headers.
    std::optional<std::string> cookie(std::string_view name) const;

    // Reads the body in pieces. The bytes up to `limit` are all handed over; once more than
    // `limit` bytes have arrived, every further read fails with the `bodyTooLarge` message.
    Result<std::size_t> readBody(std::span<char> into);
    // Reads the whole body, failing with `bodyTooLarge` when it holds more than `limit` bytes.
    Result<std::string> readAll(std::size_t limit);
    void setBodyLimit(std::size_t limit) { limit_ = limit; }

    // Headers that go out with whatever answer this request gets, unless the answer sets
    // the same name itself (the common headers of every answer).
    Headers& defaultResponseHeaders() { return defaultResponseHeaders_; }
    const Headers& defaultResponseHeaders() const { return defaultResponseHeaders_; }
    // Adds the default headers that `response` does not set itself.
    void applyDefaultHeaders(Response& response) const;

    // True once the client went away: long waits test it and give up.
    bool clientGone();
    // Sends `response` (with the default headers) to the client at once; the handler then
    // goes on with other work and its own return value is ignored.
    void pushOut(Response& response);

  private:
    std::string method_;
    std::string target_;
    std::string path_;
    std::string rawQuery_;
    bool targetValid_ = true;
    Headers headers_;
    Headers defaultResponseHeaders_;
    RequestStream* stream_;
    std::size_t limit_ = static_cast<std::size_t>(-1);
    std::size_t read_ = 0;
};

}  // namespace y4::http
