#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "platform/hmac.h"

namespace y4 {

Result<std::string> hmacSha256(std::string_view key, std::string_view message) {
    std::string code(hmacSha256Size, '\0');
    unsigned int length = 0;
    // HMAC() takes a null data pointer for an empty message as the empty message.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(message.data());
    if (::HMAC(::EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes, message.size(),
               reinterpret_cast<unsigned char*>(code.data()), &length) == nullptr ||
        length != hmacSha256Size) {
        return fail("HMAC-SHA-256 misslyckades");
    }
    return code;
}

}  // namespace y4
