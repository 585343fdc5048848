#pragma once

#include <memory>

#include "http/router.h"
#include "platform/settings.h"

namespace y4 {

class LightsController;
struct Booth;

// The lights service of this system: on Linux the light bars over BlueZ, with the lights
// remembered in the configuration folder and their workers started; none on Windows, where
// the page drives the lights from the browser (its /api/ble/ probe finds no route).
std::shared_ptr<LightsController> startBoothLights(const BoothSettings& settings);

// Registers the /api/ble/ routes where the system has a lights service.
void registerBoothLights(http::Router& router, Booth& booth);

// Ends the lights' workers without switching the lights off or dropping their links.
void stopBoothLights(Booth& booth);

}  // namespace y4
