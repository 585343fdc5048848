/*
 * Encodes bytes as URL-safe text: each group of three becomes four characters, and a tail of one
 * or two bytes becomes two or three, without padding.
 */
#include "platform/base64url.h"

namespace y4 {

std::string base64url(std::string_view bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    // Rounds up to the exact length: 1 byte gives 6 / 3 = 2 characters, 2 bytes give 10 / 3 = 3, 3
    // bytes give 14 / 3 = 4.
    out.reserve((bytes.size() * 4 + 2) / 3);
    std::size_t i = 0;
    // Goes through unsigned char because a negative char would sign-extend and overwrite the bits
    // of its neighbours.
    auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    for (; i + 3 <= bytes.size(); i += 3) {
        unsigned value = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += alphabet[(value >> 6) & 63];
        out += alphabet[value & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        unsigned value = byte(i) << 16;
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
    } else if (rest == 2) {
        unsigned value = byte(i) << 16 | byte(i + 1) << 8;
        out += alphabet[(value >> 18) & 63];
        out += alphabet[(value >> 12) & 63];
        out += alphabet[(value >> 6) & 63];
    }
    return out;
}

}  // namespace y4
