/*
 * Pins the byte frames that lightFrame builds from a scene for two light models, and the text form
 * of light ids. Frames are compared as hex text or byte by byte. The first table fixes whole
 * frames; the tests after it vary one input and look at one byte or compare two frames.
 */
#include "lights/light_frames.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lights/light_info.h"

namespace y4 {
namespace {

std::string hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    for (std::uint8_t byte : bytes) {
        char part[4];
        std::snprintf(part, sizeof part, "%02X ", byte);
        text += part;
    }
    // Every byte leaves a trailing space. The guard matters because pop_back on an empty string is
    // undefined.
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}

LightScene white(std::int64_t brightness, std::int64_t kelvin) {
    return {"white", brightness, kelvin, 0, 0};
}

struct FrameCase {
    std::string model;
    LightScene light;
    std::string frame;
};

TEST(LightFrame, BuildsTheKnownFrames) {
    // The last byte is the low byte of the sum of those before it: 78+87+02+41+32 is 174 in hex,
    // so 74. Kelvin travels in hundreds, 5000 as 32 hex, and hue low byte first, 332 as 4C 01.
    const FrameCase cases[] = {
        {"TL21C", white(65, 5000), "78 87 02 41 32 74"},
        {"TL98C", white(100, 5600), "78 87 04 64 38 32 00 D1"},
        {"TL21C", white(100, 10000), "78 87 02 64 55 BA"},
        {"TL98C", white(100, 10000), "78 87 04 64 64 32 00 FD"},
        {"TL21C", {"color", 40, 0, 332, 90}, "78 86 04 4C 01 5A 28 D1"},
        {"TL98C", {"color", 40, 6500, 332, 90}, "78 86 04 4C 01 5A 28 D1"},
        {"TL21C", {"off", 80, 3200, 10, 10}, "78 87 02 00 32 33"},
        {"TL98C", {"off", 80, 3200, 10, 10}, "78 87 04 00 32 32 00 67"},
        // Hue 360 needs its high byte; hue 0 is two zero bytes.
        {"TL98C", {"color", 100, 0, 360, 100}, "78 86 04 68 01 64 64 33"},
        {"TL21C", {"color", 0, 0, 0, 0}, "78 86 04 00 00 00 00 02"},
        // Brightness 0 in white is still a colour-temperature frame at the scene's kelvin.
        {"TL21C", white(0, 3200), "78 87 02 00 20 21"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hex(lightFrame(c.model, c.light)), c.frame) << c.model << " " << c.light.mode;
    }
}

// Halves round up: 2549 K gives 25 and 2550 K gives 26. TL21C stops at 85 while TL98C goes on to
// 100.
TEST(LightFrame, RoundsAndLimitsTheTemperatureByte) {
    struct Case {
        std::string model;
        std::int64_t kelvin;
        std::uint8_t byte;
    } cases[] = {
        {"TL21C", 2549, 25},  {"TL21C", 2550, 26}, {"TL21C", 8549, 85},   {"TL21C", 8550, 85},
        {"TL21C", 10000, 85}, {"TL98C", 8550, 86}, {"TL98C", 10000, 100}, {"TL98C", 2500, 25},
    };
    for (const auto& c : cases) {
        auto frame = lightFrame(c.model, white(50, c.kelvin));
        // Ends the test before the index below could read past a short frame.
        ASSERT_GE(frame.size(), 5u);
        EXPECT_EQ(frame[4], c.byte) << c.model << " at " << c.kelvin << " K";
    }
}

TEST(LightFrame, OffIgnoresEveryOtherValue) {
    for (std::string model : {"TL21C", "TL98C"}) {
        auto reference = lightFrame(model, {"off", 0, 0, 0, 0});
        EXPECT_EQ(lightFrame(model, {"off", 100, 9000, 200, 50}), reference);
        EXPECT_EQ(lightFrame(model, {"off", 500, 2500, 360, 100}), reference);
    }
}

TEST(LightId, ReadsOnlyUpperCaseAddresses) {
    EXPECT_EQ(formatLightId(*parseLightId("C4:8A:11:0E:52:7B")), "C4:8A:11:0E:52:7B");
    EXPECT_EQ(parseLightId("00:00:00:00:00:FF")->back(), 0xFF);
    // The last string has the full 17 characters and five colons, only in the wrong places, so
    // checking length and colon count alone would let it through.
    for (std::string bad : {"c4:8a:11:0e:52:7b", "C4:8A:11:0E:52", "C4:8A:11:0E:52:7B:00",
                            "C4-8A-11-0E-52-7B", "C4:8A:11:0E:52:7G", "", "C48A:11:0E:52:7B:"}) {
        EXPECT_FALSE(validLightId(bad)) << bad;
    }
}

}  // namespace
}  // namespace y4
