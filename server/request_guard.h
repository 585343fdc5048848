#pragma once

#include <string_view>

#include "http/handler.h"

namespace y4 {

// True only for a POST from the page's own origin that carries the booth token.
bool validCommand(const http::Request& request, std::string_view boothToken);

// Compares two texts in time that depends only on their lengths, never on where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

// The front handler: refuses foreign hosts, sets the common headers of every answer and
// passes the request on to `next`.
http::Handler frontHandler(http::Handler next);

}  // namespace y4
