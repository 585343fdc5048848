/*
 * Splits a multipart request body into parts while it arrives, using one buffer whose unread bytes
 * lie between `begin_` and `end_`. `open` checks the content type and boundary; callers then
 * alternate `nextPart`, which reads delimiter lines and part headers, with `read`, which hands out
 * content until it meets the next delimiter. `read` leaves that delimiter in the buffer for
 * `nextPart` to consume, and `state_` records where the reader stands between them. Both refill
 * through `fill`, and a failure recorded by `broken` is returned again by later calls.
 */
#include "http/multipart.h"

#include <algorithm>
#include <cstring>

namespace y4::http {

namespace {

constexpr std::size_t bufferSize = 64 * 1024;
constexpr std::size_t partHeaderLimit = 16 * 1024;  // all header lines of one part
constexpr std::size_t partHeaderCount = 100;
// Keeps the delimiter (line break, two dashes, boundary) to at most 204 bytes, far below
// `bufferSize`, so `read` has room to load more whenever it waits for the rest of one.
constexpr std::size_t boundaryLimit = 200;

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimLeft(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) {
        text.remove_prefix(1);
    }
    return text;
}

std::string_view trim(std::string_view text) {
    text = trimLeft(text);
    while (!text.empty() && isSpace(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Tokens are visible ASCII without separators: control characters, space, DEL and bytes from 128
// up are refused.
bool isTokenChar(char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte > 32 && byte < 127 && std::strchr("()<>@,;:\\\"/[]?=", c) == nullptr;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// Cuts the longest run of token characters off the front of `text`. An empty result leaves `text`
// unchanged and tells the caller that no token stood there.
std::string_view consumeToken(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && isTokenChar(text[n])) {
        ++n;
    }
    std::string_view token = text.substr(0, n);
    text.remove_prefix(n);
    return token;
}

// A token or a quoted string (with backslash escapes); none when malformed.
std::optional<std::string> consumeValue(std::string_view& text) {
    if (text.empty() || text.front() != '"') {
        std::string_view token = consumeToken(text);
        return token.empty() ? std::nullopt : std::optional<std::string>(token);
    }
    std::string value;
    // Starts behind the opening quote. `"a\"b"; x` yields `a"b` and leaves `; x`; without a
    // closing quote the loop runs out and `text` stays as it was.
    for (std::size_t i = 1; i < text.size(); ++i) {
        char c = text[i];
        if (c == '"') {
            text.remove_prefix(i + 1);
            return value;
        }
        if (c == '\\' && i + 1 < text.size()) {
            c = text[++i];
        }
        value += c;
    }
    return std::nullopt;
}

// "type" or "type/subtype", both tokens.
bool validType(std::string_view type) {
    std::size_t slash = type.find('/');
    std::string_view main = type.substr(0, slash);
    // With no slash, as in `form-data`, a valid token is supplied so that the main type alone
    // decides; `text/` has an empty subtype and fails.
    std::string_view sub = slash == std::string_view::npos ? "x" : type.substr(slash + 1);
    auto allToken = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), isTokenChar);
    };
    return allToken(main) && allToken(sub);
}

}  // namespace

std::optional<HeaderValue> parseHeaderValue(std::string_view text) {
    // Searches for the first semicolon only, since later ones may be quoted: `form-data;
    // name="a;b"` leaves `; name="a;b"` for the loop, where `consumeValue` takes `a;b` whole.
    std::size_t semicolon = text.find(';');
    HeaderValue value;
    value.type = lower(trim(text.substr(0, semicolon)));
    if (!validType(value.type)) {
        return std::nullopt;
    }
    std::string_view rest = semicolon == std::string_view::npos ? "" : text.substr(semicolon);
    for (;;) {
        rest = trimLeft(rest);
        if (rest.empty()) {
            return value;
        }
        if (rest.front() != ';') {
            return std::nullopt;
        }
        rest = trimLeft(rest.substr(1));
        if (rest.empty()) {
            return value;  // a trailing semicolon is harmless
        }
        std::string name = lower(consumeToken(rest));
        rest = trimLeft(rest);
        if (name.empty() || rest.empty() || rest.front() != '=') {
            return std::nullopt;
        }
        rest = trimLeft(rest.substr(1));
        auto parameter = consumeValue(rest);
        // Names are already in lower case, so `a=1; A=2` counts as a repeat: `emplace` inserts
        // nothing and the whole header value is refused.
        if (!parameter || !value.params.emplace(name, std::move(*parameter)).second) {
            return std::nullopt;  // malformed or repeated
        }
    }
}

Result<MultipartReader> MultipartReader::open(Request& request) {
    auto contentType = request.header("Content-Type");
    auto parsed = contentType ? parseHeaderValue(*contentType) : std::nullopt;
    if (!parsed || (parsed->type != "multipart/form-data" && parsed->type != "multipart/mixed")) {
        return fail(std::string(notMultipart));
    }
    auto boundary = parsed->params.find("boundary");
    if (boundary == parsed->params.end() || boundary->second.empty() ||
        boundary->second.size() > boundaryLimit) {
        return fail(std::string(notMultipart));
    }
    // The reader keeps a pointer to `request` and reads its body on demand, so the request must
    // outlive it and stay at the same address.
    return MultipartReader(request, boundary->second);
}

// `boundary_` is the tail of `delimiter_`, so the difference of their lengths is the length of the
// line break; `nextPart` relies on this to recover it.
MultipartReader::MultipartReader(Request& request, std::string boundary)
    : request_(&request),
      boundary_("--" + boundary),
      delimiter_("\r\n--" + boundary),
      buffer_(bufferSize) {}

Result<> MultipartReader::broken(std::string message) {
    state_ = State::failed;
    error_ = "multipart: " + message;
    return fail(error_);
}

Result<> MultipartReader::fill() {
    // Moves the unread bytes to the front to make room behind them; source and target may overlap,
    // hence `memmove`. Views taken from `buffered()` earlier no longer show the same bytes, so
    // callers fetch a new one on each turn.
    if (begin_ > 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // A full buffer has to return here: `readBody` answers an empty span with 0, which would be
    // taken below for the end of the body.
    if (bodyEnded_ || end_ == buffer_.size()) {
        return {};
    }
    auto got = request_->readBody(std::span<char>(buffer_).subspan(end_));
    if (!got) {
        return broken(got.error().message);
    }
    if (*got == 0) {
        bodyEnded_ = true;
    }
    end_ += *got;
    return {};
}

Result<std::string> MultipartReader::readLine() {
    for (;;) {
        std::string_view data = buffered();
        std::size_t newline = data.find('\n');
        if (newline != std::string_view::npos) {
            // The returned copy keeps its '\n', by which callers tell a complete line from one cut
            // off by the end of the body.
            begin_ += newline + 1;
            return std::string(data.substr(0, newline + 1));
        }
        if (bodyEnded_) {
            begin_ = end_;
            return std::string(data);  // the last line, without its line break
        }
        // A line that fills the whole buffer leaves `fill` no room to add anything, so without
        // this failure the loop would never end.
        if (data.size() == buffer_.size()) {
            Y4_TRY(broken("line too long"));
        }
        Y4_TRY(fill());
    }
}

namespace {

std::string_view skipBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    return text;
}

}  // namespace

Result<std::optional<PartHeader>> MultipartReader::nextPart() {
    // Reads an unfinished part to its end, which moves `state_` to `afterPart` and leaves the
    // buffer at the delimiter.
    if (state_ == State::inPart) {
        char sink[8192];
        for (;;) {
            auto got = Y4_TRY(read(sink));
            if (got == 0) {
                break;
            }
        }
    }
    if (state_ == State::failed) {
        return fail(error_);
    }
    if (state_ == State::done) {
        return std::nullopt;
    }
    // The line break in use: CRLF at first, a bare line feed once the first delimiter line has
    // shown that form.
    const std::string newline = delimiter_.substr(0, delimiter_.size() - boundary_.size());
    bool expectNewPart = false;
    for (;;) {
        auto line = Y4_TRY(readLine());
        std::string_view text = line;
        bool complete = text.ends_with('\n');
        // Tested before completeness, because the closing delimiter may be the last bytes of the
        // body with no line break after them.
        if (text.starts_with(boundary_ + "--")) {
            std::string_view rest = skipBlanks(text.substr(boundary_.size() + 2));
            if (rest.empty() || rest == newline) {
                state_ = State::done;
                return std::nullopt;
            }
        }
        if (!complete) {
            Y4_TRY(broken("the body ends before its closing delimiter"));
        }
        if (text.starts_with(boundary_)) {
            std::string_view rest = skipBlanks(text.substr(boundary_.size()));
            // Bodies whose lines end in a bare line feed are common enough to accept.
            if (state_ == State::beforeFirst && rest == "\n") {
                // Turns "\r\n--b" into "\n--b", so that `read` searches for this form and the
                // comparison below accepts the line. The choice is made at the first delimiter and
                // holds for the rest of the body.
                delimiter_.erase(0, 1);
            }
            if (rest == delimiter_.substr(0, delimiter_.size() - boundary_.size())) {
                auto header = Y4_TRY(readPartHeader());
                state_ = State::inPart;
                return std::optional<PartHeader>(std::move(header));
            }
        }
        if (expectNewPart) {
            return std::unexpected(broken("expected a part, got another line").error());
        }
        if (state_ == State::beforeFirst) {
            continue;  // the preamble
        }
        // `read` stops in front of the line break that precedes the boundary, so after a part the
        // first line is that break alone and the second must be the delimiter line.
        if (text == newline) {
            expectNewPart = true;  // the line break that belongs to the delimiter
            continue;
        }
        return std::unexpected(broken("unexpected line between parts").error());
    }
}

Result<PartHeader> MultipartReader::readPartHeader() {
    PartHeader part;
    std::size_t total = 0;
    std::string lastName;
    for (;;) {
        auto line = Y4_TRY(readLine());
        total += line.size();
        // Checked on each line, the final blank one included: a part with 100 fields passes, while
        // one with 101 fails at the line after them. Folded lines count towards `total` as well.
        if (!line.ends_with('\n') || total > partHeaderLimit ||
            part.headers.size() > partHeaderCount) {
            return std::unexpected(broken("part header broken or too long").error());
        }
        std::string_view text = line;
        text.remove_suffix(text.ends_with("\r\n") ? 2 : 1);
        if (text.empty()) {
            break;
        }
        // A continuation with no field before it falls through and is refused below, since a name
        // cannot begin with a blank.
        if ((text.front() == ' ' || text.front() == '\t') && !lastName.empty()) {
            // A folded line continues the previous field.
            std::string value(part.headers.get(lastName).value_or(""));
            part.headers.set(lastName, value + " " + std::string(trim(text)));
            continue;
        }
        std::size_t colon = text.find(':');
        std::string_view name = text.substr(0, colon);
        if (colon == std::string_view::npos || name.empty() ||
            !std::all_of(name.begin(), name.end(), isTokenChar)) {
            return std::unexpected(broken("malformed part header line").error());
        }
        lastName = std::string(name);
        part.headers.add(lastName, std::string(trim(text.substr(colon + 1))));
    }
    // A missing or malformed disposition is no error here; `formName` just stays empty.
    if (auto disposition = part.headers.get("Content-Disposition")) {
        auto parsed = parseHeaderValue(*disposition);
        if (parsed && parsed->type == "form-data") {
            if (auto name = parsed->params.find("name"); name != parsed->params.end()) {
                part.formName = name->second;
            }
        }
    }
    return part;
}

namespace {

// How many bytes at the end of `data` could be the start of `delimiter`.
std::size_t partialDelimiterAtEnd(std::string_view data, std::string_view delimiter) {
    // The caller has ruled out a full match, so only the last `delimiter.size() - 1` bytes matter.
    // With delimiter "\r\n--b" and data "abc\r\n" the scan starts at index 1, matches at 3 and
    // returns 2.
    std::size_t from = data.size() >= delimiter.size() ? data.size() - delimiter.size() + 1 : 0;
    for (std::size_t i = from; i < data.size(); ++i) {
        if (data[i] == delimiter.front() && delimiter.starts_with(data.substr(i))) {
            return data.size() - i;
        }
    }
    return 0;
}

// Whether the delimiter at the start of `data` really ends the part: +1 when it does, -1
// when it is only content, 0 when more bytes are needed to tell.
int delimiterEndsPart(std::string_view data, std::size_t length, bool bodyEnded) {
    if (data.size() == length) {
        return bodyEnded ? 1 : 0;
    }
    // The boundary may be the beginning of a longer text: with boundary `b`, "\r\n--bc" is content
    // (-1), while a blank, a line break or "--" after it ends the part.
    char c = data[length];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        return 1;
    }
    if (c != '-') {
        return -1;
    }
    if (data.size() == length + 1) {
        return bodyEnded ? -1 : 0;
    }
    return data[length + 1] == '-' ? 1 : -1;
}

}  // namespace

Result<std::size_t> MultipartReader::read(std::span<char> into) {
    if (state_ == State::failed) {
        return fail(error_);
    }
    // An empty `into` also gives 0, without the part having ended.
    if (state_ != State::inPart || into.empty()) {
        return 0;
    }
    for (;;) {
        std::string_view data = buffered();
        std::size_t at = data.find(delimiter_);
        std::size_t content = 0;  // bytes sure to belong to the part
        if (at == std::string_view::npos) {
            // Holds back a tail that may be a delimiter cut in two by the end of the buffer; it is
            // judged again once more bytes are in.
            content = data.size() - partialDelimiterAtEnd(data, delimiter_);
        } else if (at > 0) {
            content = at;
        } else {
            int ends = delimiterEndsPart(data, delimiter_.size(), bodyEnded_);
            if (ends > 0) {
                state_ = State::afterPart;
                return 0;
            }
            // A false delimiter gives up only its first byte, so the search moves past it without
            // skipping a real one that begins further in.
            content = ends < 0 ? 1 : 0;
        }
        if (content > 0) {
            std::size_t count = std::min(content, into.size());
            std::memcpy(into.data(), data.data(), count);
            begin_ += count;
            return count;
        }
        if (bodyEnded_) {
            return std::unexpected(broken("the body ends inside a part").error());
        }
        // Only an undecided start of a delimiter, or nothing, is buffered at this point, so `fill`
        // has room to make progress.
        Y4_TRY(fill());
    }
}

}  // namespace y4::http
