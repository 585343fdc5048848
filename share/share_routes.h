#pragma once

#include <string>

#include "guard/request_guard.h"
#include "http/router.h"
#include "share/share_service.h"

namespace y4 {

// Registers the booth page's routes of sharing, each a command of the page (POST, own origin,
// booth token):
// - /api/share/link: the link and QR codes of one series (the guest's review);
// - /api/share/status, /api/share/settings, /api/share/new-links: the operator's, behind the
//   administrator session as well.
// The service and `operators` must outlive the router.
void registerShareRoutes(http::Router& router, ShareService& share, const OperatorCheck& operators,
                         std::string boothToken);

// The refusal of a link while the listener is not on.
inline constexpr std::string_view sharingOff = "Delning till mobilen är av.";

}  // namespace y4
