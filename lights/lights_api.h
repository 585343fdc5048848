#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "guard/request_guard.h"
#include "http/router.h"
#include "lights/lights_controller.h"
#include "platform/settings.h"

namespace y4 {

// How long a send waits for the connected lights to confirm its scene.
inline constexpr std::chrono::milliseconds sendConfirmWait{1400};
// How long a scan request waits for the scan's end.
inline constexpr std::chrono::seconds scanAnswerWait{12};
// How often a waiting scan request looks whether its client is still there.
inline constexpr std::chrono::milliseconds scanClientCheck{50};

// Registers the page commands under /api/ble/ for `lights`; add, scan, manual and remove are
// the operator's (`operators` must outlive the router).
void registerLights(http::Router& router, std::shared_ptr<LightsController> lights,
                    const OperatorCheck& operators, std::string boothToken);

// The controller on the system's Bluetooth adapter that `bluetooth` names, with the lights
// remembered in `lightsFile` (lights.json; empty: none), their workers started.
std::shared_ptr<LightsController> systemLights(const BluetoothSettings& bluetooth,
                                               std::filesystem::path lightsFile);

}  // namespace y4
