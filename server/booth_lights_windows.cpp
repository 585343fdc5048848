#include "server/booth_lights.h"

namespace y4 {

// WinRT Bluetooth LE is not part of this build: the booth runs without a lights service.
std::shared_ptr<LightsController> startBoothLights(const BoothSettings&) {
    return nullptr;
}

void registerBoothLights(http::Router&, Booth&) {}

void stopBoothLights(Booth&) {}

}  // namespace y4
