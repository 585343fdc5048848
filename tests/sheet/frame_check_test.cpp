#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheet/frame_check.h"
#include "tests/sheet/png_fixtures.h"

namespace y4::test {
namespace {

// Flips one byte inside the first IDAT chunk's data, which leaves its checksum wrong.
std::string withBadChecksum(std::string png) {
    std::size_t at = png.find("IDAT");
    png[at + 20] = static_cast<char>(png[at + 20] ^ 0x55);
    return png;
}

std::string animatedPng() {
    std::string control("\0\0\0\x02\0\0\0\0", 8);  // two frames, played forever
    return insertAfterHeader(makePng(PngKind::rgba8), pngChunk("acTL", control));
}

// A header of 30,000 x 30,000 followed by real image data that would inflate to gigabytes.
std::string hugeClaimWithData() {
    std::string header = pngHeaderOnly(30000, 30000);
    std::string iend = header.substr(header.size() - 12);
    return header.substr(0, header.size() - 12) + pngChunk("IDAT", deflatedZeros(8 << 20)) + iend;
}

// The right size, with a text chunk whose compressed 64 MiB of zeros would fill memory.
std::string textBomb() {
    std::string text = std::string("Comment\0\0", 9) + deflatedZeros(64 << 20);
    return insertAfterHeader(makePng(PngKind::rgba8), pngChunk("zTXt", text));
}

TEST(FrameCheck, AcceptsTransparentFramesOfEachSampleKind) {
    // The noisy one holds some 8.6 MB of image data: the chunk limits are for text and
    // profiles only.
    for (PngKind kind : {PngKind::rgba8, PngKind::rgba16, PngKind::palette, PngKind::noisyRgba8}) {
        SCOPED_TRACE(static_cast<int>(kind));
        auto checked = checkFrame(makePng(kind));
        EXPECT_TRUE(checked) << checked.error().message;
    }
}

TEST(FrameCheck, RefusesEverythingElseWithItsText) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    const std::string good = makePng(PngKind::rgba8);
    const std::vector<Case> cases = {
        {"empty", "", "Ramen är ingen PNG-bild."},
        {"a JPEG", "\xFF\xD8\xFF\xE0 JFIF", "Ramen är ingen PNG-bild."},
        {"signature only", good.substr(0, 8), "Ramen är ingen PNG-bild."},
        {"wrong size", makePng(PngKind::rgba8, 1800, 1200),
         "Ramen ska vara exakt 1200 × 1800 pixlar."},
        {"truncated", good.substr(0, good.size() / 2), "Ramen är skadad och kan inte läsas."},
        {"no image end", good.substr(0, good.size() - 12), "Ramen är skadad och kan inte läsas."},
        {"bad checksum", withBadChecksum(good), "Ramen är skadad och kan inte läsas."},
        {"huge header claim", pngHeaderOnly(30000, 30000),
         "Ramen ska vara exakt 1200 × 1800 pixlar."},
        {"decompression bomb", hugeClaimWithData(), "Ramen ska vara exakt 1200 × 1800 pixlar."},
        {"compressed text bomb", textBomb(), "Ramen är skadad och kan inte läsas."},
        {"animated", animatedPng(), "Ramen får inte vara animerad."},
        {"no transparency", makePng(PngKind::opaqueRgb),
         "Ramen behöver genomskinliga delar där bilderna ska synas."},
    };
    for (const auto& [name, bytes, message] : cases) {
        SCOPED_TRACE(name);
        std::size_t peak = 0;
        auto checked = checkFrame(bytes, frameDecodeBudget, &peak);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message, message);
        EXPECT_LE(peak, frameDecodeBudget);
    }
}

TEST(FrameCheck, AHugeClaimIsRefusedBeforeTheDecoderAllocatesForIt) {
    // With room for little more than the decoder's context, the claim is still refused for its
    // size: nothing of what 30,000 x 30,000 pixels would need was asked for.
    std::size_t peak = 0;
    auto checked = checkFrame(hugeClaimWithData(), 64 * 1024, &peak);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().message, "Ramen ska vara exakt 1200 × 1800 pixlar.");
    EXPECT_LT(peak, 64u * 1024);
}

TEST(FrameCheck, TheDecoderKeepsWithinItsBudget) {
    std::size_t peak = 0;
    ASSERT_TRUE(checkFrame(makePng(PngKind::rgba16), frameDecodeBudget, &peak));
    EXPECT_GT(peak, 0u);
    EXPECT_LT(peak, frameDecodeBudget);
    // A budget too small for the decoder's buffers refuses the file instead of overrunning.
    auto starved = checkFrame(makePng(PngKind::rgba8), 256, &peak);
    ASSERT_FALSE(starved);
    EXPECT_LE(peak, 256u);
}

}  // namespace
}  // namespace y4::test
