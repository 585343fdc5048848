/*
 * Serves the commands under /api/admin/ and keeps the single administrator session they depend on.
 * registerAdminRoutes sends the unlock path to the code check and the remaining paths to
 * sessionCommand, which answers 401 unless the request carries the open session. The session, its
 * expiry, the failure count and the lockout time share one mutex. Opening a session replaces the
 * previous one, so an earlier cookie stops matching.
 */
#include "admin/admin.h"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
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
    // This overload reports malformed text through ec instead of throwing, so a bad body becomes a
    // failed Result.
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

// Bodies that cannot be read or decoded are answered before AdminAccess::unlock and so do not
// count as failures. The body {} decodes to an empty entry, which does reach it.
http::Response unlock(AdminAccess& access, http::Request& request) {
    auto body = request.readAll(unlockBodyLimit);
    if (!body) {
        return http::textError(400, "Ange en fyrsiffrig kod.");
    }
    auto entered = decodePin(*body);
    if (!entered) {
        return http::textError(400, "Ange en fyrsiffrig kod.");
    }

    std::string session;
    switch (access.unlock(*entered, session)) {
        case AdminAccess::Unlock::lockedOut: {
            // The text and the header repeat adminLockoutLength as literals, so they must change
            // together with it. The header gives the whole length: 20 seconds into a lockout it
            // still says 30.
            auto response = http::textError(429, "För många försök. Vänta 30 sekunder.");
            response.headers.set("Retry-After", "30");
            return response;
        }
        case AdminAccess::Unlock::wrongCode:
            return http::textError(401, "Fel kod. Försök igen.");
        case AdminAccess::Unlock::noSessionId:
            return http::textError(500, "Kunde inte öppna administrationen.");
        case AdminAccess::Unlock::opened:
            break;
    }
    auto response = http::noContent();
    response.headers.add("Set-Cookie", sessionCookie(session));
    return response;
}

http::Response sessionCommand(AdminAccess& access, http::Request& request) {
    const std::string& path = request.path();
    const bool ends = path == "/api/admin/lock" || path == "/api/admin/exit";
    // Other paths only look at the session and leave it open. An unknown path therefore gives 401
    // without a session and 404 with one.
    if (!ends) {
        if (!access.allowed(request)) {
            return http::textError(401, askForAdminCode);
        }
        return path == "/api/admin/status" ? http::noContent() : http::notFound();
    }
    // The check and the clearing happen under one lock, so of two simultaneous requests with the
    // same cookie only one gets past this point.
    if (!access.endSessionOf(request)) {
        return http::textError(401, askForAdminCode);
    }
    auto response = http::noContent();
    response.headers.add("Set-Cookie", removalCookie());
    if (path == "/api/admin/exit") {
        // The page must have its answer before the display is told to end.
        request.pushOut(response);
        // Calling an empty std::function throws, so the hook may be left unset.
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
    // Length and digits must both hold: "12345" fails on size, "12a4" on its third character. A
    // variable set to nothing also fails, unlike an unset one.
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

std::string sessionCookie(std::string_view sessionId) {
    // Max-Age is adminSessionLength in seconds, 10 * 60 = 600, and must follow it.
    return std::string(cookieName) + "=" + std::string(sessionId) +
           "; Path=/api; Max-Age=600; HttpOnly; SameSite=Strict";
}

// A browser replaces a cookie only when name and path agree, so the path must stay equal to the
// one in sessionCookie.
std::string removalCookie() {
    return std::string(cookieName) + "=; Path=/api; Max-Age=0; HttpOnly; SameSite=Strict";
}

// Only the address of the clock is kept, so the clock must outlive this object.
AdminAccess::AdminAccess(std::string code, const Clock& clock)
    : code(std::move(code)), clock(&clock), newSessionId([] { return randomToken(32); }) {}

bool AdminAccess::allowed(const http::Request& request) const {
    std::lock_guard lock(mu_);
    return sessionMatches(request);
}

AdminAccess::Unlock AdminAccess::unlock(std::string_view entered, std::string& session) {
    std::lock_guard lock(mu_);
    auto now = clock->now();
    // The lockout is tested before the code, so even the right code is refused, and attempts made
    // meanwhile neither count nor prolong it.
    if (now < retryAfter_) {
        return Unlock::lockedOut;
    }
    if (!constantTimeEquals(entered, code)) {
        // The fifth wrong code still returns wrongCode; the next attempt is the first to see
        // lockedOut. Resetting the count gives five new tries after the lockout.
        if (++failures_ >= adminFailureLimit) {
            failures_ = 0;
            retryAfter_ = now + adminLockoutLength;
        }
        return Unlock::wrongCode;
    }
    // The identifier is drawn before any member changes, so a failure here leaves an already open
    // session usable.
    auto id = newSessionId();
    if (!id) {
        return Unlock::noSessionId;
    }
    failures_ = 0;
    session_ = *id;
    expires_ = now + adminSessionLength;
    session = session_;
    return Unlock::opened;
}

bool AdminAccess::endSessionOf(const http::Request& request) {
    std::lock_guard lock(mu_);
    if (!sessionMatches(request)) {
        return false;
    }
    session_.clear();
    return true;
}

void AdminAccess::openSession(std::string id) {
    std::lock_guard lock(mu_);
    session_ = std::move(id);
    expires_ = clock->now() + adminSessionLength;
}

void AdminAccess::endSession() {
    std::lock_guard lock(mu_);
    session_.clear();
}

// The caller must hold mu_. Locking it here would deadlock, because std::mutex is not recursive.
bool AdminAccess::sessionMatches(const http::Request& request) const {
    auto cookie = request.cookie(cookieName);
    // An ended session is an empty string, which an empty cookie value would otherwise equal.
    // Expiry is exclusive: at exactly ten minutes the session no longer matches.
    if (!cookie || session_.empty() || !(clock->now() < expires_)) {
        return false;
    }
    return constantTimeEquals(*cookie, session_);
}

void registerAdminRoutes(http::Router& router, AdminAccess& access, std::string boothToken) {
    // The handler keeps a reference to access, which must outlive the router's use of it.
    router.handle("/api/admin/",
                  pageCommand(std::move(boothToken), [&access](http::Request& request) {
                      if (request.path() == "/api/admin/unlock") {
                          return unlock(access, request);
                      }
                      return sessionCommand(access, request);
                  }));
}

}  // namespace y4
