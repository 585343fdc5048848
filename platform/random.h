#pragma once

#include <cstddef>
#include <string>

#include "platform/error.h"

namespace y4 {

// Reads `count` bytes from the system's cryptographic random source.
Result<std::string> randomBytes(std::size_t count);

// `count` random bytes encoded as unpadded base64url: the form of tokens and session ids.
Result<std::string> randomToken(std::size_t count = 32);

}  // namespace y4
