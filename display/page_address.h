#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace y4 {

// The window child's start line: the booth page "http://127.0.0.1:41876/#<token>" with white
// space around it allowed; no user information, path other than "/", query or empty token.
// Returns the trimmed address.
Result<std::string> checkedPageAddress(std::string_view line);

// True when `address` lies on the booth's own origin, http://127.0.0.1:41876 exactly.
bool onBoothOrigin(std::string_view address);

}  // namespace y4
