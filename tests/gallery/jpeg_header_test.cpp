/*
 * Checks which bytes jpegHeaderSize accepts and which size it reports. Valid input comes from the
 * encoder, and the faulty input is either a few bytes written by hand or an encoded picture with
 * one byte of its frame header changed. The remaining tests put odd or very large content between
 * the start marker and the first segment, which must not alter the result.
 */
#include <gtest/gtest.h>

#include "photo/jpeg_header.h"
#include "tests/gallery/jpeg_fixtures.h"

namespace y4 {
namespace {

using test::cutAfterFrameHeader;
using test::makeJpeg;

// Replaces the byte at `offset` counted from the frame header's marker.
std::string patchFrame(std::string jpeg, std::size_t offset, unsigned char value) {
    // Counted from the marker's FF, offset 4 is the precision and 9 the component count. The first
    // component follows with its id at 10, sampling factors at 11 and quantisation table at 12,
    // and the second component's id is at 13.
    jpeg[test::frameHeaderOffset(jpeg) + offset] = static_cast<char>(value);
    return jpeg;
}

TEST(JpegHeaderSize, ReadsTheSizeOfEncodedPictures) {
    // The sizes use both bytes of each field as well as the low one alone: 1200 is 04 B0, while 17
    // is 00 11. The gray picture has a frame header with one component instead of three.
    struct Case {
        int width;
        int height;
        bool gray;
    } cases[] = {{1200, 1800, false}, {1, 1, false}, {352, 198, false}, {17, 5, true}};
    for (const auto& c : cases) {
        auto size = jpegHeaderSize(makeJpeg(c.width, c.height, 90, c.gray));
        ASSERT_TRUE(size) << size.error().message;
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
}

TEST(JpegHeaderSize, NeedsNothingAfterTheFrameHeader) {
    std::string jpeg = makeJpeg(640, 480);
    std::string head = cutAfterFrameHeader(jpeg);
    auto size = jpegHeaderSize(head);
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(size->width, 640);
    EXPECT_EQ(size->height, 480);
    // One byte less and the frame header is incomplete.
    EXPECT_FALSE(jpegHeaderSize(head.substr(0, head.size() - 1)));
}

TEST(JpegHeaderSize, RefusesWhatADecoderRefuses) {
    const std::string jpeg = makeJpeg(64, 48);
    // The explicit lengths here and in the cases below matter where the bytes contain zeros, since
    // a string built from a bare literal would end at the first one.
    std::string soiOnly("\xFF\xD8", 2);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"png", std::string("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16)},
        {"start marker only", soiOnly},
        {"end before any frame", soiOnly + std::string("\xFF\xD9", 2)},
        {"scan before any frame", soiOnly + std::string("\xFF\xDA\x00\x02", 4)},
        {"segment length below two", soiOnly + std::string("\xFF\xE0\x00\x01", 4)},
        {"unknown marker", soiOnly + std::string("\xFF\x02\x00\x02", 4)},
        {"lossless frame",
         soiOnly + std::string("\xFF\xC3\x00\x0B\x08\x00\x10\x00\x10\x01\x01\x11\x00", 13)},
        {"comment cut short", soiOnly + std::string("\xFF\xFE\x00\x10"
                                                    "abc",
                                                    7)},
        {"12-bit precision", patchFrame(jpeg, 4, 12)},
        {"component count differs from length", patchFrame(jpeg, 9, 1)},
        {"sampling factor 3", patchFrame(jpeg, 11, 0x31)},
        {"sampling factor 0", patchFrame(jpeg, 11, 0x01)},
        {"repeated component id",
         patchFrame(jpeg, 13,
                    static_cast<unsigned char>(jpeg[test::frameHeaderOffset(jpeg) + 10]))},
        {"quantisation table 4", patchFrame(jpeg, 12, 4)},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(jpegHeaderSize(c.bytes)) << c.what;
    }
}

TEST(JpegHeaderSize, PassesOverStrayBytesFillBytesAndRestartMarkers) {
    std::string jpeg = makeJpeg(30, 20);
    // After the start marker: stray bytes, an escaped FF, a restart marker, fill bytes.
    std::string noisy =
        jpeg.substr(0, 2) + std::string("\x12\x34\xFF\x00\xFF\xD3\xFF\xFF", 8) + jpeg.substr(2);
    auto size = jpegHeaderSize(noisy);
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(size->width, 30);
    EXPECT_EQ(size->height, 20);
}

TEST(JpegHeaderSize, SkipsLargeSegmentsBeforeTheFrame) {
    std::string jpeg = makeJpeg(30, 20);
    // 65535 is the largest length two bytes can state, and it includes those two bytes, so with
    // the marker the segment takes 65537 bytes. Two of them put the frame header more than 131,000
    // bytes into the file.
    std::string app(65535 + 2, 'x');
    app[0] = '\xFF';
    app[1] = '\xE1';
    app[2] = '\xFF';
    app[3] = '\xFF';
    std::string big = jpeg.substr(0, 2) + app + app + jpeg.substr(2);
    auto size = jpegHeaderSize(big);
    ASSERT_TRUE(size) << size.error().message;
    EXPECT_EQ(size->width, 30);
}

}  // namespace
}  // namespace y4
