#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/headers.h"
#include "http/request.h"
#include "platform/error.h"

namespace y4::http {

// A header value of the form `type; name=value; name="quoted value"`: the type in lower case
// and the parameters by their lower-case names. None when the value is malformed.
struct HeaderValue {
    std::string type;
    std::map<std::string, std::string> params;
};
std::optional<HeaderValue> parseHeaderValue(std::string_view text);

struct PartHeader {
    Headers headers;
    // The `name` of a "form-data" Content-Disposition; empty when the part has none.
    std::string formName;
};

// Reads a multipart/form-data (or multipart/mixed) body part by part as it arrives, through
// a fixed buffer: neither the whole body nor a whole part is ever held in memory. The body
// limit of the request applies; going over it is a read error like broken framing.
class MultipartReader {
  public:
    // The error `open` gives when the content type is not multipart or has no boundary.
    static constexpr std::string_view notMultipart = "multipart: not a multipart body";

    static Result<MultipartReader> open(Request& request);

    // Moves to the next part, passing over what is left of the current one. Nothing at the
    // closing delimiter; an error when the framing is broken or the body fails to read.
    Result<std::optional<PartHeader>> nextPart();

    // Reads content of the current part; 0 at its end. Fails when the body ends or breaks
    // before the part's closing delimiter.
    Result<std::size_t> read(std::span<char> into);

  private:
    enum class State { beforeFirst, inPart, afterPart, done, failed };

    MultipartReader(Request& request, std::string boundary);

    Result<> fill();
    // The next line (without its line break) from the buffer; fails when it grows too long
    // or the body ends first.
    Result<std::string> readLine();
    Result<> skipPreamble();
    Result<> finishDelimiterLine();
    Result<PartHeader> readPartHeader();
    std::string_view buffered() const { return {buffer_.data() + begin_, end_ - begin_}; }
    Result<> broken(std::string message);

    Request* request_;
    std::string boundary_;
    std::string delimiter_;  // line break, "--" and the boundary: ends a part's content
    std::vector<char> buffer_;
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
    bool bodyEnded_ = false;
    State state_ = State::beforeFirst;
    std::string error_;
};

}  // namespace y4::http
