// The QR codes as both builds draw them: the Linux build's are read back by a real QR reader
// (share_code_test.cpp); the Windows build, with libqrencode built from the same Debian
// source, must draw the very same picture. Portable: runs in both test programs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "share/qr_code.h"

namespace y4 {
namespace {

// The link form of the booth's address 192.0.2.1 (read back by zbarimg on Linux).
constexpr const char* goldenLink =
    "http://192.0.2.1:41877/s/0f8fad5b-d9cb-469f-a165-70867728950e/AAAAAAAAAAAAAAAAAAAAAA";

std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

TEST(QrCodeDrawing, IsTheSameInBothBuilds) {
    auto svg = qrCodeSvg(goldenLink);
    ASSERT_TRUE(svg.has_value());
    EXPECT_EQ(svg->size(), 4715u);
    EXPECT_EQ(fnv1a(*svg), 0x51b5093bd762c2a5ull);
}

TEST(QrCodeDrawing, UsesErrorCorrectionLevelM) {
    // 100 bytes fit version 5 at level L, version 6 (41 modules) at M, version 8 at Q: with
    // the quiet zone, M is the only level that draws 49 units.
    auto svg = qrCodeSvg(std::string(100, 'a'));
    ASSERT_TRUE(svg.has_value());
    EXPECT_NE(svg->find("viewBox=\"0 0 49 49\""), std::string::npos) << svg->substr(0, 120);
}

}  // namespace
}  // namespace y4
