/*
 * Ties the booth to the Linux lights service, whose lights are remembered in a configuration file;
 * stopping calls straight through booth.lights, which must therefore be set.
 */
#include "config/config_files.h"
#include "lights/lights_api.h"
#include "server/booth_lights.h"
#include "server/serve_booth.h"

namespace y4 {

std::shared_ptr<LightsController> startBoothLights(const BoothSettings& settings) {
    return systemLights(settings.bluetooth, configFile(settings.folders, lightsFileName));
}

void registerBoothLights(http::Router& router, Booth& booth) {
    registerLights(router, booth.lights, booth.admin, booth.token);
}

void stopBoothLights(Booth& booth) {
    booth.lights->shutdown();
}

}  // namespace y4
