// HMAC-SHA-256 of the system's crypto library against the test vectors of RFC 4231.
#include <gtest/gtest.h>

#include <string>

#include "platform/hmac.h"

namespace y4 {
namespace {

// Spells each byte as two lower-case digits, high half first, so a 32-byte code becomes 64
// characters that compare directly with the expected text.
std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // The bytes are read as unsigned char because plain char may be signed: 0xb0 would turn
    // negative and index before the digits. Here it gives 11 and 0, so "b0".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

struct Vector {
    const char* name;
    std::string key;
    std::string data;
    std::string expected;  // hexadecimal; case 5 gives only the first 128 bits
};

TEST(HmacSha256, GivesTheCodesOfRfc4231) {
    std::string counting;
    // Case 4 has a key of 25 different bytes, 0x01 to 0x19.
    for (char c = 1; c <= 25; ++c) {
        counting += c;
    }
    // The keys of cases 6 and 7 have 131 bytes, more than SHA-256's 64-byte block, so HMAC hashes
    // them first.
    const Vector vectors[] = {
        {"1", std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"2", "Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"4", counting, std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        {"5", std::string(20, '\x0c'), "Test With Truncation", "a3b6167473100ee06e0c796c2955552b"},
        {"6", std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {"7", std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(std::string("RFC 4231 test case ") + v.name);
        auto code = hmacSha256(v.key, v.data);
        // Reading the code below needs a value, so a failure here ends the test and the later
        // vectors are not run.
        ASSERT_TRUE(code.has_value()) << code.error().message;
        ASSERT_EQ(code->size(), hmacSha256Size);
        // Cuts the result to the length of the expected text: 32 characters in case 5, all 64 in
        // the others. The size check above still demands a full code.
        EXPECT_EQ(hex(*code).substr(0, v.expected.size()), v.expected);
    }
}

TEST(HmacSha256, TakesAnEmptyMessage) {
    // The code of the empty message under the empty key, as every HMAC-SHA-256 gives it.
    auto code = hmacSha256("", "");
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(hex(*code), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

}  // namespace
}  // namespace y4
