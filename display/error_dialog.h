#pragma once

#include <string>
#include <string_view>

namespace y4 {

// Shows `message` in a modal error dialog titled `title` and returns once the operator has
// pressed OK. Does nothing when no display is available (Y4_DISPLAY is "none", or neither
// DISPLAY nor WAYLAND_DISPLAY names one) or the toolkit cannot open it.
void showErrorDialog(std::string_view title, const std::string& message);

}  // namespace y4
