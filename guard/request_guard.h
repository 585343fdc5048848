#pragma once

#include <string>
#include <string_view>

#include "http/handler.h"

namespace y4 {

// The refusal of a command that is not the page's own.
inline constexpr std::string_view commandRefused = "Otillåten begäran.";
// The refusal of an operator route without an open administrator session.
inline constexpr std::string_view askForAdminCode = "Ange administratörskoden.";

// True only for a POST from the page's own origin that carries the booth token.
bool validCommand(const http::Request& request, std::string_view boothToken);

// Compares two texts in time that depends only on their lengths, never on where they differ.
bool constantTimeEquals(std::string_view a, std::string_view b);

// The front handler: refuses foreign hosts, sets the common headers of every answer and
// passes the request on to `next`.
http::Handler frontHandler(http::Handler next);

// Attached where a command route is registered: passes only a valid command (see
// `validCommand`) on to `next` and answers anything else 403 with `refusal`.
http::Handler pageCommand(std::string boothToken, http::Handler next,
                          std::string_view refusal = commandRefused);

// Whatever tells whether a request comes from the operator (the administrator session).
class OperatorCheck {
  public:
    virtual bool allowed(const http::Request& request) const = 0;

  protected:
    ~OperatorCheck() = default;
};

// Attached where an operator route is registered, outside every other guard: without the
// operator, nothing else about the request is looked at and the answer is `status` with
// "Ange administratörskoden.". `operators` must outlive the handler.
http::Handler operatorOnly(const OperatorCheck& operators, http::Handler next, int status = 401);

}  // namespace y4
