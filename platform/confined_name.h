#pragma once

// The name rule every folder layer applies; only the layers include this.
#include <string>
#include <string_view>

#include "platform/file.h"

namespace y4 {

// `name` when it is one element inside the folder: not empty, not "." or "..", and free of
// NUL and of every character of `separators` (what the system reads as a path separator or
// stream marker). An invalidArgument failure otherwise.
FileResult<std::string> checkedName(std::string_view name, std::string_view separators);

}  // namespace y4
