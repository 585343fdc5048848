#pragma once

#include <string>
#include <string_view>

#include "http/response.h"

namespace y4::http {

// A plain-text error: the message and a line break, with the text content type and nosniff.
Response textError(int status, std::string_view message);
// 204 No Content.
Response noContent();
// One JSON value and a line break; `<`, `>` and `&` inside it become \u003c, \u003e, \u0026.
Response jsonAnswer(std::string_view compactJson);
// The JSON text with `<`, `>` and `&` written as escapes (they only occur inside strings).
std::string escapeHtmlInJson(std::string_view json);
// "404 page not found".
Response notFound();
// 405 with the Allow header.
Response methodNotAllowed(std::string_view allow);
// A redirect to `location` (301 for permanent moves).
Response redirect(int status, std::string_view location);

}  // namespace y4::http
