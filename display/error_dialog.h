#pragma once

#include <string>
#include <string_view>

namespace y4 {

// Shows `message` in a modal error dialog titled `title` and returns once the operator has
// pressed OK. Does nothing when the toolkit cannot open the display; callers ask only when
// the settings name one.
void showErrorDialog(std::string_view title, const std::string& message);

}  // namespace y4
