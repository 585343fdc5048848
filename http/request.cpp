/*
 * Splits a request target into path and query once, at construction, and answers later questions
 * about query values, cookies and the body on demand. Body bytes come from the stream through
 * `readBody`, which keeps the running total `read_` and enforces `limit_`; `readAll` is a loop
 * over it. Without a stream the body is empty and the client never counts as gone.
 */
#include "http/request.h"

#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "http/response.h"

namespace y4::http {

Request::Request(std::string method, std::string target, Headers headers, RequestStream* stream)
    : method_(std::move(method)),
      target_(std::move(target)),
      headers_(std::move(headers)),
      stream_(stream) {
    auto parsed = boost::urls::parse_origin_form(target_);
    if (!parsed) {
        // An unusable target does not throw: the path becomes "/" and the query stays empty, so
        // callers must ask `targetValid()` to notice.
        targetValid_ = false;
        path_ = "/";
        return;
    }
    path_ = parsed->path();
    if (path_.empty()) {
        path_ = "/";
    }
    if (parsed->has_query()) {
        rawQuery_ = std::string(parsed->encoded_query());
    }
}

std::optional<std::string> Request::queryValue(std::string_view name) const {
    if (rawQuery_.empty()) {
        return std::nullopt;
    }
    // Parses `target_` again rather than `path_`, so a path rewritten by `setPath` does not affect
    // the query. For `/p?a` the value of `a` is an empty string, while `b` gives none.
    auto parsed = boost::urls::parse_origin_form(target_);
    if (!parsed) {
        return std::nullopt;
    }
    for (const auto& param : parsed->params()) {
        if (param.key == name) {
            return std::string(param.has_value ? param.value : std::string());
        }
    }
    return std::nullopt;
}

std::optional<std::string> Request::cookie(std::string_view name) const {
    for (const auto& [key, value] : headers_) {
        if (!equalsIgnoringCase(key, "Cookie")) {
            continue;
        }
        std::string_view rest = value;
        while (!rest.empty()) {
            std::size_t end = rest.find(';');
            std::string_view pair = rest.substr(0, end);
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
            while (!pair.empty() && (pair.front() == ' ' || pair.front() == '\t')) {
                pair.remove_prefix(1);
            }
            while (!pair.empty() && (pair.back() == ' ' || pair.back() == '\t')) {
                pair.remove_suffix(1);
            }
            std::size_t equals = pair.find('=');
            // Cookie names compare exactly, unlike header names. The first '=' splits the pair, so
            // `b="x=y"` gives `x=y` for `b` once the quotes are removed.
            if (equals == std::string_view::npos || pair.substr(0, equals) != name) {
                continue;
            }
            std::string_view cookieValue = pair.substr(equals + 1);
            if (cookieValue.size() >= 2 && cookieValue.front() == '"' &&
                cookieValue.back() == '"') {
                cookieValue = cookieValue.substr(1, cookieValue.size() - 2);
            }
            return std::string(cookieValue);
        }
    }
    return std::nullopt;
}

Result<std::size_t> Request::readBody(std::span<char> into) {
    if (read_ > limit_) {
        return fail(std::string(bodyTooLarge));
    }
    if (stream_ == nullptr || into.empty()) {
        return 0;
    }
    // Ask for one byte past the limit so that a body of exactly `limit` bytes still passes.
    std::size_t allowed = limit_ - read_ + 1;
    // With no limit set, the sum above wraps to 0 before the first read, which would look like an
    // empty body.
    if (limit_ == static_cast<std::size_t>(-1)) {
        allowed = into.size();
    }
    auto got = stream_->readBody(into.first(std::min(into.size(), allowed)));
    if (!got) {
        return got;
    }
    // With a limit of 10 and 8 bytes read, up to 3 are requested. If 3 arrive, `read_` becomes 11,
    // the caller gets 2, and the next call fails.
    read_ += *got;
    if (read_ > limit_) {
        // Hand over the bytes that are still within the limit: a reader that reads ahead must
        // not lose the end of what it was allowed to read. The next read fails.
        std::size_t within = *got - (read_ - limit_);
        if (within == 0) {
            return fail(std::string(bodyTooLarge));
        }
        return within;
    }
    return got;
}

Result<std::string> Request::readAll(std::size_t limit) {
    // Replaces any earlier limit. Bytes already taken through `readBody` still count towards it
    // but are not in the result.
    setBodyLimit(limit);
    std::string body;
    char chunk[16384];
    for (;;) {
        auto got = Y4_TRY(readBody(chunk));
        if (got == 0) {
            return body;
        }
        body.append(chunk, got);
    }
}

bool Request::clientGone() {
    return stream_ != nullptr && stream_->clientGone();
}

void Request::applyDefaultHeaders(Response& response) const {
    for (const auto& [name, value] : defaultResponseHeaders_) {
        // The response's own value wins, and applying the defaults a second time adds nothing.
        if (!response.headers.has(name)) {
            response.headers.add(name, value);
        }
    }
}

void Request::pushOut(Response& response) {
    // Must come before the stream sends the response; it changes the caller's object.
    applyDefaultHeaders(response);
    if (stream_ != nullptr) {
        stream_->pushOut(response);
    }
}

}  // namespace y4::http
