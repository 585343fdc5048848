/*
 * Guards that wrap one handler in another: each looks at the request and either answers with a
 * refusal or calls the inner handler. They can be nested, and the outermost refusal wins, since
 * nothing further in has run by then. What a guard needs is captured when the route is set up.
 */
#include "guard/request_guard.h"

#include "guard/booth_address.h"
#include "http/answers.h"

namespace y4 {

bool constantTimeEquals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Differences are collected with OR and looked at only after the loop, so there is no early
    // exit. "abc" against "abd" leaves 7, and later equal bytes cannot clear it.
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

bool validCommand(const http::Request& request, std::string_view boothToken) {
    if (request.method() != "POST") {
        return false;
    }
    // A missing Origin is refused just like a foreign one.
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
        // A page loaded under another name that resolves to this machine still sends that name as
        // Host, so an exact comparison turns it away.
        if (!host || *host != ownHost) {
            return http::textError(403, "Ogiltig adress");
        }
        // Set before `next` runs, as defaults on the request, so the inner handlers need not add
        // them.
        auto& common = request.defaultResponseHeaders();
        common.set("Referrer-Policy", "no-referrer");
        common.set("X-Frame-Options", "DENY");
        common.set("Cache-Control", "no-store");
        return next(request);
    };
}

http::Handler pageCommand(std::string boothToken, http::Handler next, std::string_view refusal) {
    // The refusal is copied into a string because the view's text might not live as long as the
    // handler.
    return [token = std::move(boothToken), next = std::move(next),
            refusal = std::string(refusal)](http::Request& request) {
        if (!validCommand(request, token)) {
            return http::textError(403, refusal);
        }
        return next(request);
    };
}

http::Handler operatorOnly(const OperatorCheck& operators, http::Handler next, int status) {
    return [&operators, next = std::move(next), status](http::Request& request) {
        if (!operators.allowed(request)) {
            return http::textError(status, askForAdminCode);
        }
        return next(request);
    };
}

}  // namespace y4
