/*
 * Checks the request rules by calling them directly on hand-built requests, with no socket or
 * server involved. One table covers the command rule alone, one the host check around a handler,
 * and one the operator and command guards nested around a single route. A last test covers the
 * refusal text and status that a route can choose for itself. Table rows carry their expected
 * result, and a row's name becomes the name of its test.
 */
#include <gtest/gtest.h>

#include "guard/request_guard.h"
#include "http/answers.h"

namespace y4 {
namespace {

// Has 43 characters and ends in 'E'. Two cases below rest on this: substr(0, 42) drops just the
// last character, and changedLast turns it into 'F'.
const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";

struct CommandCase {
    const char* name;
    const char* method;
    // An empty optional leaves the header out altogether, which is a different case from a header
    // sent with an empty value.
    std::optional<std::string> origin;
    std::optional<std::string> token;
    bool valid;
};

class ValidCommand : public ::testing::TestWithParam<CommandCase> {};

TEST_P(ValidCommand, NeedsPostOwnOriginAndTheExactToken) {
    const CommandCase& c = GetParam();
    http::Headers headers;
    if (c.origin) {
        headers.set("Origin", *c.origin);
    }
    if (c.token) {
        headers.set("X-Y4-Token", *c.token);
    }
    http::Request request(c.method, "/api/save", headers, nullptr);
    // The plain token here is the constant above, the one the rule expects; what the client sent
    // is c.token.
    EXPECT_EQ(validCommand(request, token), c.valid);
}

// Keeps the length and changes one character, so a comparison of sizes alone would not notice. The
// text must not be empty, because back() needs a character.
std::string changedLast(std::string text) {
    text.back() = text.back() == 'E' ? 'F' : 'E';
    return text;
}

// Each refused row departs from the correct one in a single field, so a failing row points at the
// check that let it through.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidCommand,
    ::testing::Values(
        CommandCase{"correct", "POST", "http://127.0.0.1:41876", token, true},
        CommandCase{"get", "GET", "http://127.0.0.1:41876", token, false},
        CommandCase{"lowercase_post", "post", "http://127.0.0.1:41876", token, false},
        CommandCase{"no_origin", "POST", std::nullopt, token, false},
        CommandCase{"localhost_origin", "POST", "http://localhost:41876", token, false},
        CommandCase{"origin_with_slash", "POST", "http://127.0.0.1:41876/", token, false},
        CommandCase{"no_token", "POST", "http://127.0.0.1:41876", std::nullopt, false},
        CommandCase{"token_prefix", "POST", "http://127.0.0.1:41876", token.substr(0, 42), false},
        CommandCase{"token_longer", "POST", "http://127.0.0.1:41876", token + "A", false},
        CommandCase{"token_changed", "POST", "http://127.0.0.1:41876", changedLast(token), false},
        CommandCase{"empty_token", "POST", "http://127.0.0.1:41876", std::string(), false}),
    [](const auto& info) { return std::string(info.param.name); });

struct HostCase {
    const char* name;
    std::optional<std::string> host;
    int status;
};

class HostCheck : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostCheck, LetsOnlyTheOwnHostThrough) {
    const HostCase& c = GetParam();
    // The inner handler answers 204, so that status means the request got through, while 403 comes
    // from the check itself.
    http::Handler handler = frontHandler([](http::Request&) { return http::noContent(); });
    http::Headers headers;
    if (c.host) {
        headers.set("Host", *c.host);
    }
    http::Request request("GET", "/", headers, nullptr);
    http::Response response = handler(request);
    EXPECT_EQ(response.status, c.status);
    if (c.status == 403) {
        EXPECT_EQ(std::get<std::string>(response.body.at(0)), "Ogiltig adress\n");
        EXPECT_EQ(request.defaultResponseHeaders().size(), 0u);
    } else {
        // The common headers are collected on the request, not in the returned response. They
        // appear once the host is accepted; a refusal leaves them empty.
        const auto& common = request.defaultResponseHeaders();
        EXPECT_EQ(common.get("Referrer-Policy").value_or(""), "no-referrer");
        EXPECT_EQ(common.get("X-Frame-Options").value_or(""), "DENY");
        EXPECT_EQ(common.get("Cache-Control").value_or(""), "no-store");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, HostCheck,
                         ::testing::Values(HostCase{"own", "127.0.0.1:41876", 204},
                                           HostCase{"localhost", "localhost:41876", 403},
                                           HostCase{"other_port", "127.0.0.1:41877", 403},
                                           HostCase{"no_port", "127.0.0.1", 403},
                                           HostCase{"upper_case", "LOCALHOST:41876", 403},
                                           HostCase{"missing", std::nullopt, 403}),
                         [](const auto& info) { return std::string(info.param.name); });

// A route behind both guards, as the operator routes are registered: the operator check
// first, then the page-command rule.
struct GuardCase {
    const char* name;
    bool operatorPresent;
    const char* method;
    // True sends both the origin and the token, false sends neither. The method is set separately,
    // so a GET with both headers is still no valid command.
    bool ownCommand;
    int status;
    const char* body;
};

class GuardedRoute : public ::testing::TestWithParam<GuardCase> {};

struct FixedOperator : OperatorCheck {
    bool present = false;
    bool allowed(const http::Request&) const override { return present; }
};

TEST_P(GuardedRoute, AnswersFromTheOutermostGuardThatRefuses) {
    const GuardCase& c = GetParam();
    FixedOperator operators;
    operators.present = c.operatorPresent;
    bool reached = false;
    http::Handler route = operatorOnly(operators, pageCommand(token, [&](http::Request&) {
                                           reached = true;
                                           return http::noContent();
                                       }));
    http::Headers headers;
    if (c.ownCommand) {
        headers.set("Origin", "http://127.0.0.1:41876");
        headers.set("X-Y4-Token", token);
    }
    http::Request request(c.method, "/api/test-print", headers, nullptr);
    http::Response response = route(request);
    EXPECT_EQ(response.status, c.status);
    // A refusal has to stop the call as well as set the status, so the innermost handler may run
    // in the 204 case alone.
    EXPECT_EQ(reached, c.status == 204);
    if (c.status != 204) {
        EXPECT_EQ(std::get<std::string>(response.body.at(0)), c.body);
    }
}

// The row no_operator_nor_command breaks both rules and expects 401, which fixes the order: the
// operator check answers before the command rule gets its turn.
INSTANTIATE_TEST_SUITE_P(
    Table, GuardedRoute,
    ::testing::Values(
        GuardCase{"operator_and_command", true, "POST", true, 204, ""},
        GuardCase{"no_operator", false, "POST", true, 401, "Ange administratörskoden.\n"},
        GuardCase{"no_operator_nor_command", false, "GET", false, 401,
                  "Ange administratörskoden.\n"},
        GuardCase{"operator_foreign_command", true, "POST", false, 403, "Otillåten begäran.\n"},
        GuardCase{"operator_get", true, "GET", true, 403, "Otillåten begäran.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The request has neither origin nor token, so pageCommand refuses it with the text passed as its
// third argument, plus a line break. For operatorOnly the third argument replaces the 401 seen in
// the table above with 403.
TEST(GuardRefusals, CarryTheRoutesOwnTextAndStatus) {
    FixedOperator absent;
    http::Handler print = pageCommand(
        token, [](http::Request&) { return http::noContent(); }, "Otillåten utskriftsbegäran.");
    http::Request foreign("POST", "/api/print", http::Headers{}, nullptr);
    EXPECT_EQ(std::get<std::string>(print(foreign).body.at(0)), "Otillåten utskriftsbegäran.\n");
    http::Handler settings = operatorOnly(
        absent, [](http::Request&) { return http::noContent(); }, 403);
    EXPECT_EQ(settings(foreign).status, 403);
}

}  // namespace
}  // namespace y4
