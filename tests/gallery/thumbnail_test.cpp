#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "gallery/thumbnail.h"
#include "tests/gallery/jpeg_fixtures.h"

namespace y4 {
namespace {

// A picture whose every pixel names its own place: red and green hold the low bytes of x
// and y, blue their high nibbles. Any thumbnail pixel then tells which source pixel it took.
RgbImage coordinatePicture(int width, int height) {
    RgbImage image{width, height, {}};
    image.pixels.reserve(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            image.pixels.push_back(static_cast<unsigned char>(x & 0xFF));
            image.pixels.push_back(static_cast<unsigned char>(y & 0xFF));
            image.pixels.push_back(static_cast<unsigned char>((x >> 8) | (y >> 8) << 4));
        }
    }
    return image;
}

std::pair<int, int> sourceOf(const RgbImage& thumb, int x, int y) {
    const unsigned char* pixel = &thumb.pixels[(std::size_t(y) * thumb.width + x) * 3];
    return {pixel[0] | (pixel[2] & 0x0F) << 8, pixel[1] | (pixel[2] >> 4) << 8};
}

TEST(NearestThumbnail, TakesTheSourcePixelAtTheScaledDownPlace) {
    struct Spot {
        int x, y, sourceX, sourceY;
    };
    struct Case {
        int width, height, thumbWidth, thumbHeight;
        std::vector<Spot> spots;  // worked out by hand: x × w ÷ tw, rounded down
    } cases[] = {
        {1000, 700, 320, 224, {{1, 1, 3, 3}, {160, 112, 500, 350}, {319, 223, 996, 696}}},
        {641, 480, 320, 239, {{1, 1, 2, 2}, {319, 238, 638, 477}}},
        {2000, 5, 320, 1, {{0, 0, 0, 0}, {319, 0, 1993, 0}}},
        {5, 2000, 1, 320, {{0, 319, 0, 1993}}},
        {7, 3, 7, 3, {{0, 0, 0, 0}, {6, 2, 6, 2}}},  // small pictures keep their size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        RgbImage thumb = nearestThumbnail(coordinatePicture(c.width, c.height));
        ASSERT_EQ(thumb.width, c.thumbWidth);
        ASSERT_EQ(thumb.height, c.thumbHeight);
        ASSERT_EQ(thumb.pixels.size(), std::size_t(c.thumbWidth) * c.thumbHeight * 3);
        for (const auto& spot : c.spots) {
            EXPECT_EQ(sourceOf(thumb, spot.x, spot.y), std::pair(spot.sourceX, spot.sourceY))
                << spot.x << "," << spot.y;
        }
        // Every other pixel by the same rule, so no row or column is sampled differently.
        int wrong = 0;
        for (int y = 0; y < thumb.height; ++y) {
            for (int x = 0; x < thumb.width; ++x) {
                auto expected = std::pair(x * c.width / c.thumbWidth, y * c.height / c.thumbHeight);
                wrong += sourceOf(thumb, x, y) != expected;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST(DecodeJpegImage, DecodesLikeAReferenceDecoder) {
    // One component, so that chroma upsampling (which the thumbnail does coarsely on
    // purpose) plays no part and the pixels must agree exactly.
    const std::string gray = test::makeJpeg(97, 61, 90, true);
    test::DecodedJpeg reference = test::decodeJpeg(gray);
    ASSERT_EQ(reference.width, 97);
    auto decoded = decodeJpegImage(gray);
    ASSERT_TRUE(decoded) << decoded.error().message;
    EXPECT_EQ(decoded->width, 97);
    EXPECT_EQ(decoded->height, 61);
    EXPECT_TRUE(decoded->pixels == reference.rgb);
}

TEST(DecodeJpegImage, PassesOverStrayBytesButNotDamagedData) {
    const std::string clean = test::makeJpeg(120, 80);
    const std::string stray("\x00\x7F", 2);
    const std::string end("\xFF\xD9", 2);
    auto insertAt = [&](std::size_t at) {
        std::string jpeg = clean;
        jpeg.insert(at, stray);
        return jpeg;
    };
    auto expected = decodeJpegImage(clean);
    ASSERT_TRUE(expected) << expected.error().message;
    struct Case {
        const char* what;
        std::string bytes;
        bool decodes;
    } cases[] = {
        {"stray bytes after the start marker", insertAt(2), true},
        {"stray bytes before the frame header", insertAt(test::frameHeaderOffset(clean)), true},
        {"stray bytes before the end marker", insertAt(clean.size() - 2), true},
        {"scan data cut short", clean.substr(0, clean.size() / 2) + end, false},
        {"garbage scan data", clean.substr(0, clean.size() / 2) + std::string(300, '\xFF') + end,
         false},
        {"no scan", test::cutAfterFrameHeader(clean) + end, false},
        {"not a jpeg", "plain text", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto decoded = decodeJpegImage(c.bytes);
        ASSERT_EQ(decoded.has_value(), c.decodes);
        if (c.decodes) {
            EXPECT_EQ(decoded->width, 120);
            EXPECT_EQ(decoded->height, 80);
            EXPECT_TRUE(decoded->pixels == expected->pixels);
        }
    }
}

}  // namespace
}  // namespace y4
