#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "lights/light_scene.h"

namespace y4 {

// The command frame that sets a light bar of `model` ("TL21C" or "TL98C") to `light`:
// prefix 0x78, command (0x87 colour temperature, 0x86 hue/saturation), payload length,
// payload, and the sum of all preceding bytes modulo 256.
std::vector<std::uint8_t> lightFrame(std::string_view model, const LightScene& light);

}  // namespace y4
