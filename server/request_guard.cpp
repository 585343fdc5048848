/*
 * Checks requests at two levels: the front handler tests the host of each request before passing
 * it on, and validCommand tests method, origin and token for a single command.
 */
#include "server/request_guard.h"

#include "http/answers.h"
#include "server/booth_address.h"

namespace y4 {

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Differences are gathered with OR and judged only after the loop, since an early exit
        // would reveal the position of the first mismatch.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

bool validCommand(const http::Request& request, std::string_view boothToken) {
    if (request.method() != "POST") {
        return false;
    }
    auto origin = request.header("Origin");
    if (!origin || *origin != ownOrigin) {
        return false;
    }
    auto token = request.header("X-Y4-Token");
    return token && constantTimeEquals(*token, boothToken);
}

http::Handler frontHandler(http::Handler next) {
    return [next = std::move(next)](http::Request& request) {
        auto host = request.header("Host");
        if (!host || *host != ownHost) {
            return http::textError(403, "Ogiltig adress");
        }
        // Set before next runs, so the defaults are in place when the inner handler builds its
        // answer.
        auto& common = request.defaultResponseHeaders();
        common.set("Referrer-Policy", "no-referrer");
        common.set("X-Frame-Options", "DENY");
        common.set("Cache-Control", "no-store");
        return next(request);
    };
}

}  // namespace y4
