#pragma once

#include <cstddef>
#include <string>

#include "platform/error.h"

namespace y4 {

// Reads `count` bytes from the system's cryptographic random source.
Result<std::string> randomBytes(std::size_t count);

// `count` random bytes encoded as unpadded base64url: the form of tokens and session ids.
Result<std::string> randomToken(std::size_t count = 32);

// The decimal digits of a random number of `count` bytes (1 to 8): the random part of the
// names of new files.
Result<std::string> randomDigits(std::size_t count);

// 26 random letters and digits of the base32 alphabet (130 bits): the random part of names
// that must never be guessed.
Result<std::string> randomNamePart();

}  // namespace y4
