/*
 * Builds the answers that handlers return and measures their bodies. A body is a row of pieces,
 * each a text, static bytes or a slice of a file, and its size is summed without reading any file.
 * The plain refusals are all made by textError, so they share its headers.
 */
#include "http/answers.h"

namespace y4::http {

std::uint64_t Response::bodySize() const {
    std::uint64_t size = 0;
    for (const auto& piece : body) {
        if (const auto* text = std::get_if<std::string>(&piece)) {
            size += text->size();
        } else if (const auto* bytes = std::get_if<StaticBytes>(&piece)) {
            size += bytes->bytes.size();
        } else {
            // Counts the slice, not the whole file. A further kind of piece would need its own
            // branch, since std::get throws on anything but a FileSlice.
            size += std::get<FileSlice>(piece).length;
        }
    }
    return size;
}

void Response::write(std::string_view text) {
    // Text is added to the last piece only if that is text too; after a file or static bytes a new
    // piece is started, which keeps the pieces in order.
    if (body.empty() || !std::holds_alternative<std::string>(body.back())) {
        body.emplace_back(std::string());
    }
    std::get<std::string>(body.back()).append(text);
}

Response textError(int status, std::string_view message) {
    Response response;
    response.status = status;
    response.headers.set("Content-Type", "text/plain; charset=utf-8");
    response.headers.set("X-Content-Type-Options", "nosniff");
    response.write(message);
    response.write("\n");
    return response;
}

Response noContent() {
    Response response;
    response.status = 204;
    return response;
}

std::string escapeHtmlInJson(std::string_view json) {
    std::string out;
    // Enough when nothing needs escaping; each escaped character adds five bytes more.
    out.reserve(json.size());
    for (char c : json) {
        switch (c) {
            case '<':
                out += "\\u003c";
                break;
            case '>':
                out += "\\u003e";
                break;
            case '&':
                out += "\\u0026";
                break;
            // The bytes of multi-byte UTF-8 characters end up here unchanged, as none of them
            // equals an ASCII character.
            default:
                out += c;
        }
    }
    return out;
}

Response jsonAnswer(std::string_view compactJson) {
    Response response;
    response.headers.set("Content-Type", "application/json");
    response.write(escapeHtmlInJson(compactJson));
    response.write("\n");
    return response;
}

Response notFound() {
    return textError(404, "404 page not found");
}

Response methodNotAllowed(std::string_view allow) {
    Response response = textError(405, "Method Not Allowed");
    // HTTP requires a 405 answer to name the allowed methods.
    response.headers.set("Allow", std::string(allow));
    return response;
}

Response redirect(int status, std::string_view location) {
    Response response;
    response.status = status;
    response.headers.set("Location", std::string(location));
    return response;
}

}  // namespace y4::http
