/*
 * Judges from three header pixels whether the page was drawn or stayed white, and gathers such
 * readings, one per tick, into a verdict.
 */
#include "display/window_paint.h"

namespace y4 {

std::array<screenPoint, 3> headerSamplePoints(std::int32_t width) {
    constexpr std::int32_t top = 9;
    // Integer division rounds down: width 140 gives x = 50, 72 and 95.
    return {screenPoint{width * 36 / 100, top}, screenPoint{width * 52 / 100, top},
            screenPoint{width * 68 / 100, top}};
}

PaintReading classifyHeader(const std::array<pixelColor, 3>& colors) {
    constexpr std::uint8_t whiteFloor = 248;
    for (const pixelColor& color : colors) {
        if (color.red < whiteFloor || color.green < whiteFloor || color.blue < whiteFloor) {
            return PaintReading::painted;
        }
    }
    return PaintReading::white;
}

paintProbe::Next paintProbe::tick(PaintReading reading) {
    ++attempts;
    switch (reading) {
        case PaintReading::white:
            ++consecutiveWhite;
            break;
        case PaintReading::none:
            // Breaks the row but still costs an attempt: white, white, none, white leaves a count
            // of 1.
            consecutiveWhite = 0;
            break;
        case PaintReading::painted:
            return Next::stop;
    }
    // Tested before the attempt limit, so a third white on the eighth tick still counts.
    if (consecutiveWhite >= whiteVerdict) {
        return Next::whiteWindow;
    }
    return attempts >= maxAttempts ? Next::stop : Next::goOn;
}

}  // namespace y4
