#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace y4 {

// The length of an HMAC-SHA-256 in bytes.
inline constexpr std::size_t hmacSha256Size = 32;

// HMAC-SHA-256 of `message` under `key` (RFC 2104 with SHA-256), from the system's crypto
// library: the 32 bytes of the code.
Result<std::string> hmacSha256(std::string_view key, std::string_view message);

}  // namespace y4
