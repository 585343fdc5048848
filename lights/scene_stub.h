#pragma once

#include <cstdint>
#include <string>

namespace y4 {

// Placeholder for the light scene record until the preferences code provides it.
struct scene {
    std::string mode;
    std::int64_t brightness = 0;
    std::int64_t kelvin = 0;
    std::int64_t hue = 0;
    std::int64_t saturation = 0;
};

inline bool valid(const scene& s) {
    if (s.mode == "off") {
        return true;
    }
    if (s.brightness < 0 || s.brightness > 100) {
        return false;
    }
    if (s.mode == "white") {
        return s.kelvin >= 2500 && s.kelvin <= 10000;
    }
    if (s.mode == "color") {
        return s.hue >= 0 && s.hue <= 360 && s.saturation >= 0 && s.saturation <= 100;
    }
    return false;
}

}  // namespace y4
