#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "guard/request_guard.h"
#include "http/request.h"
#include "http/response.h"
#include "http/router.h"
#include "platform/clock.h"
#include "platform/error.h"

namespace y4 {

// The administrator code when Y4_ADMIN_CODE is not set.
inline constexpr std::string_view defaultAdminCode = "9274";

// The administrator code from the setting Y4_ADMIN_CODE (nullptr: not set): exactly four
// digits, "9274" when the variable is not set. A malformed value fails with the text to show.
Result<std::string> adminCodeFrom(const char* value);

// How long a session lasts from its unlock; use does not extend it.
inline constexpr std::chrono::minutes adminSessionLength{10};
// How long unlocking is refused after the fifth wrong code in a row.
inline constexpr std::chrono::seconds adminLockoutLength{30};
// Wrong codes in a row that start a lockout.
inline constexpr std::int64_t adminFailureLimit = 5;

// The one administrator session of the service, its lockout and its settings.
//
// Operator routes are registered behind `operatorOnly(access, ...)`; others ask
// `allowed(request)` before they show operator data. The session and the lockout are private
// and read and written only while `mu_` is held.
class AdminAccess : public OperatorCheck {
  public:
    // What an entered code did.
    enum class Unlock { opened, wrongCode, lockedOut, noSessionId };

    // Set up before serving starts and only read afterwards.
    std::string code{defaultAdminCode};
    const Clock* clock = &systemClock();
    // Raises the quit signal; never blocks.
    std::function<void()> stop;
    // Draws a new session identifier (43 characters of base64url from 32 random bytes).
    std::function<Result<std::string>()> newSessionId;

    explicit AdminAccess(std::string code = std::string(defaultAdminCode),
                         const Clock& clock = systemClock());

    // True when the request carries the cookie of the open, unexpired session.
    bool allowed(const http::Request& request) const override;

    // Checks an entered code against the lockout and the code; a right one opens a new
    // session, whose identifier is then `session`.
    Unlock unlock(std::string_view entered, std::string& session);
    // Ends the session the request carries; false when it carries no open session.
    bool endSessionOf(const http::Request& request);

    // Opens the session `id` for a whole session length from now, as a right code would: for
    // tests and benchmarks that start with the operator present.
    void openSession(std::string id);
    // Ends any open session.
    void endSession();

  private:
    bool sessionMatches(const http::Request& request) const;

    mutable std::mutex mu_;
    std::string session_;  // empty: no session open
    Clock::time_point expires_{};
    Clock::time_point retryAfter_{};
    std::int64_t failures_ = 0;
};

// Registers the handler of the subtree /api/admin/ (unlock, status, lock, exit).
void registerAdminRoutes(http::Router& router, AdminAccess& access, std::string boothToken);

// The Set-Cookie values of a new session and of its removal.
std::string sessionCookie(std::string_view sessionId);
std::string removalCookie();

}  // namespace y4
