/*
 * Builds the bytes of one command frame from a scene. lightFrame has the payload made first, since
 * its size goes into the header, and ends with the checksum over everything written so far. The
 * scene is taken as already valid: low8 cuts larger values down without an error.
 */
#include "lights/light_frames.h"

namespace y4 {

namespace {

constexpr std::uint8_t framePrefix = 0x78;
constexpr std::uint8_t colourTemperatureCommand = 0x87;
constexpr std::uint8_t hueSaturationCommand = 0x86;
// The TL98C's green/magenta field at its neutral setting.
constexpr std::uint8_t neutralTint = 50;
// The TL21C cannot go above 8 500 K.
constexpr std::int64_t tl21cWarmestByte = 85;

std::uint8_t low8(std::int64_t value) {
    return static_cast<std::uint8_t>(value & 0xFF);
}

std::vector<std::uint8_t> payloadFor(std::string_view model, const LightScene& light) {
    if (light.mode == "color") {
        // Hue goes out low byte first: 300 is 0x012C, sent as 0x2C, 0x01.
        return {low8(light.hue), low8(light.hue >> 8), low8(light.saturation),
                low8(light.brightness)};
    }
    // Hundreds of kelvin, rounded to the nearest 100 K with halves rounding up.
    std::int64_t temperature = (light.kelvin + 50) / 100;
    std::int64_t brightness = light.brightness;
    // An off scene may carry any numbers, so both values are replaced with fixed ones.
    if (light.mode == "off") {
        brightness = 0;
        temperature = 50;
    }
    // 10000 K gives 100 and is cut to 85 here.
    if (model == "TL21C" && temperature > tl21cWarmestByte) {
        temperature = tl21cWarmestByte;
    }
    std::vector<std::uint8_t> payload{low8(brightness), low8(temperature)};
    if (model == "TL98C") {
        payload.push_back(neutralTint);
        payload.push_back(0);
    }
    return payload;
}

}  // namespace

std::vector<std::uint8_t> lightFrame(std::string_view model, const LightScene& light) {
    std::vector<std::uint8_t> payload = payloadFor(model, light);
    std::vector<std::uint8_t> frame;
    frame.reserve(payload.size() + 4);
    frame.push_back(framePrefix);
    frame.push_back(light.mode == "color" ? hueSaturationCommand : colourTemperatureCommand);
    frame.push_back(static_cast<std::uint8_t>(payload.size()));
    for (std::uint8_t byte : payload) {
        frame.push_back(byte);
    }
    // TL21C, white, 50 per cent, 5600 K: 0x78 + 0x87 + 2 + 50 + 56 = 363, so the last byte is
    // 0x6B.
    unsigned sum = 0;
    for (std::uint8_t byte : frame) {
        sum += byte;
    }
    frame.push_back(static_cast<std::uint8_t>(sum & 0xFF));
    return frame;
}

}  // namespace y4
