#include "admin/admin.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <cstdlib>
#include <string_view>

#include "guard/request_guard.h"
#include "http/answers.h"
#include "platform/random.h"

namespace y4 {

namespace {

constexpr std::string_view cookieName = "Y4Admin";
constexpr std::size_t unlockBodyLimit = 256;

// The entered code from an unlock body: an object whose `pin`, when present, is a string.
// Other members are ignored; a missing `pin` is an empty entry, which simply does not match.
Result<std::string> decodePin(std::string_view body) {
    boost::system::error_code ec;
    boost::json::value value = boost::json::parse(body, ec);
    if (ec || !value.is_object()) {
        return fail("ogiltig kod");
    }
    const auto& object = value.get_object();
    auto pin = object.find("pin");
    if (pin == object.end()) {
        return std::string();
    }
    if (!pin->value().is_string()) {
        return fail("ogiltig kod");
    }
    return std::string(pin->value().get_string());
}

http::Response unlock(AdminAccess& access, http::Request& request) {
    auto body = request.readAll(unlockBodyLimit);
    if (!body) {
        return http::textError(400, "Ange en fyrsiffrig kod.");
    }
    auto entered = decodePin(*body);
    if (!entered) {
        return http::textError(400, "Ange en fyrsiffrig kod.");
    }

    std::lock_guard lock(access.mu);
    auto now = access.clock->now();
    if (now < access.retryAfter) {
        auto response = http::textError(429, "För många försök. Vänta 30 sekunder.");
        response.headers.set("Retry-After", "30");
        return response;
    }
    if (!constantTimeEquals(*entered, access.code)) {
        if (++access.failures >= adminFailureLimit) {
            access.failures = 0;
            access.retryAfter = now + adminLockoutLength;
        }
        return http::textError(401, "Fel kod. Försök igen.");
    }
    auto id = access.newSessionId();
    if (!id) {
        return http::textError(500, "Kunde inte öppna administrationen.");
    }
    access.failures = 0;
    access.session = *id;
    access.expires = now + adminSessionLength;
    auto response = http::noContent();
    response.headers.add("Set-Cookie", sessionCookie(access.session));
    return response;
}

http::Response sessionCommand(AdminAccess& access, http::Request& request) {
    std::lock_guard lock(access.mu);
    if (!access.sessionMatches(request)) {
        return http::textError(401, askForAdminCode);
    }
    const std::string& path = request.path();
    if (path == "/api/admin/status") {
        return http::noContent();
    }
    if (path != "/api/admin/lock" && path != "/api/admin/exit") {
        return http::notFound();
    }
    access.session.clear();
    auto response = http::noContent();
    response.headers.add("Set-Cookie", removalCookie());
    if (path == "/api/admin/exit") {
        // The page must have its answer before the display is told to end.
        request.pushOut(response);
        if (access.stop) {
            access.stop();
        }
    }
    return response;
}

}  // namespace

Result<std::string> adminCodeFrom(const char* value) {
    if (value == nullptr) {
        return std::string(defaultAdminCode);
    }
    std::string_view code(value);
    bool fourDigits = code.size() == 4;
    for (char c : code) {
        fourDigits = fourDigits && c >= '0' && c <= '9';
    }
    if (!fourDigits) {
        return fail(
            "Administratörskoden i Y4_ADMIN_CODE måste bestå av exakt fyra siffror, till "
            "exempel 9274. Rätta värdet eller ta bort variabeln och starta fotobåset igen.");
    }
    return std::string(code);
}

Result<std::string> adminCodeSetting() {
    return adminCodeFrom(std::getenv("Y4_ADMIN_CODE"));
}

std::string sessionCookie(std::string_view sessionId) {
    return std::string(cookieName) + "=" + std::string(sessionId) +
           "; Path=/api; Max-Age=600; HttpOnly; SameSite=Strict";
}

std::string removalCookie() {
    return std::string(cookieName) + "=; Path=/api; Max-Age=0; HttpOnly; SameSite=Strict";
}

AdminAccess::AdminAccess(std::string code, const Clock& clock)
    : code(std::move(code)), clock(&clock), newSessionId([] { return randomToken(32); }) {}

bool AdminAccess::allowed(const http::Request& request) const {
    std::lock_guard lock(mu);
    return sessionMatches(request);
}

bool AdminAccess::sessionMatches(const http::Request& request) const {
    auto cookie = request.cookie(cookieName);
    if (!cookie || session.empty() || !(clock->now() < expires)) {
        return false;
    }
    return constantTimeEquals(*cookie, session);
}

void registerAdminRoutes(http::Router& router, AdminAccess& access, std::string boothToken) {
    router.handle("/api/admin/",
                  pageCommand(std::move(boothToken), [&access](http::Request& request) {
                      if (request.path() == "/api/admin/unlock") {
                          return unlock(access, request);
                      }
                      return sessionCommand(access, request);
                  }));
}

}  // namespace y4
