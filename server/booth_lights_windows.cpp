#include "guard/request_guard.h"
#include "http/answers.h"
#include "lights/operator_actions.h"
#include "server/booth_lights.h"
#include "server/serve_booth.h"

namespace y4 {

// WinRT Bluetooth LE is not part of this build: the booth runs without a lights service.
std::shared_ptr<LightsController> startBoothLights(const BoothSettings&) {
    return nullptr;
}

// The operator's lights commands still ask for the administrator session first, as where the
// lights exist; only with a session does the missing service show (404). The rest of the
// subtree, the page's probe /api/ble/list among it, finds no route.
void registerBoothLights(http::Router& router, Booth& booth) {
    for (std::string_view action : operatorLightActions) {
        router.handle(std::string(lightsActionPrefix) + std::string(action),
                      operatorOnly(booth.admin, [](http::Request&) { return http::notFound(); }));
    }
}

void stopBoothLights(Booth&) {}

}  // namespace y4
