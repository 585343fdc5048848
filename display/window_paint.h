#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/platform_texts.h"

namespace y4 {

// One look at the page's header band on the screen.
enum class PaintReading { none = 0, white = 1, painted = 2 };

struct pixelColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
};

// The three sample points of a client area `width` pixels wide: 36 %, 52 % and 68 % of the
// width, 9 pixels below the top. Areas narrower than 140 or lower than 70 are not sampled.
struct screenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};
inline constexpr std::int32_t minimumProbeWidth = 140;
inline constexpr std::int32_t minimumProbeHeight = 70;
std::array<screenPoint, 3> headerSamplePoints(std::int32_t width);

// White when every component of every colour is 248 or more, else painted.
PaintReading classifyHeader(const std::array<pixelColor, 3>& colors);

// The white-screen probe of one window: three white readings in a row are the verdict, a
// painted reading ends it, and it gives up after eight ticks.
struct paintProbe {
    static constexpr std::int64_t maxAttempts = 8;
    static constexpr std::int64_t whiteVerdict = 3;
    std::int64_t attempts = 0;
    std::int64_t consecutiveWhite = 0;

    enum class Next { goOn, stop, whiteWindow };
    // Takes one tick's reading; says whether to probe again, stop, or close the window.
    Next tick(PaintReading reading);
};

// The probe's failure text.
inline constexpr std::string_view whiteWindowMessage = platformTexts.windowWhite;

}  // namespace y4
