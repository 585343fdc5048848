#pragma once

#include <cstdint>
#include <string_view>

namespace y4 {

inline constexpr std::string_view boothHost = "127.0.0.1";
inline constexpr std::uint16_t boothPort = 41876;
// The Host header every request must carry, and the Origin of the page's own commands.
inline constexpr std::string_view ownHost = "127.0.0.1:41876";
inline constexpr std::string_view ownOrigin = "http://127.0.0.1:41876";
inline constexpr std::string_view pageAddressPrefix = "http://127.0.0.1:41876/#";

}  // namespace y4
