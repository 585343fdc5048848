#pragma once

#include <string>

#include "display/edge_startup.h"
#include "http/router.h"

namespace y4 {

// "/api/edge-ready": the page in the kiosk confirms that it loaded. A command of the page
// (POST, own origin, booth token) whose `y4edge` names the current launch marks it
// confirmed (204); another id, or no launch running, gets 409; anything else 403.
void registerEdgeReady(http::Router& router, EdgeStartupSlot& slot, std::string boothToken);

}  // namespace y4
