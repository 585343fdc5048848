/*
 * Turns bytes from randomBytes into text: decimal digits, base32 letters or base64url.
 */
#include "platform/random.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/base64url.h"

namespace y4 {

Result<std::string> randomDigits(std::size_t count) {
    // Eight bytes are all a 64-bit number can hold; a larger count is cut.
    std::string bytes = Y4_TRY(randomBytes(std::min<std::size_t>(count, sizeof(std::uint64_t))));
    std::uint64_t number = 0;
    for (unsigned char byte : bytes) {
        // The first byte ends up highest: 0x01, 0x02 give 1 * 256 + 2 = 258.
        number = number << 8 | byte;
    }
    return std::to_string(number);
}

Result<std::string> randomNamePart() {
    static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    std::string bytes = Y4_TRY(randomBytes(26));
    std::string name;
    for (unsigned char byte : bytes) {
        name += alphabet[byte % alphabet.size()];  // 256 is a multiple of 32: no bias
    }
    return name;
}

Result<std::string> randomToken(std::size_t count) {
    return base64url(Y4_TRY(randomBytes(count)));
}

}  // namespace y4
