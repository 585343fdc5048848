#pragma once

#include <string>
#include <string_view>

namespace y4 {

// Unpadded base64url (RFC 4648, section 5).
std::string base64url(std::string_view bytes);

}  // namespace y4
