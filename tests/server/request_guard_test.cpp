/*
 * Checks the small decisions around a request by calling the functions directly, without a socket
 * or a running booth. Two tables cover who gets through: validCommand judges method, origin and
 * token, and frontHandler judges the Host before it passes a request on. The remaining tests pin
 * the content type chosen for a page path and the exact form of the kiosk switch. A row of a table
 * becomes a test of its own, named after its first field.
 */
#include <gtest/gtest.h>

#include "guard/request_guard.h"
#include "http/answers.h"
#include "server/command_line.h"
#include "server/web_assets.h"

namespace y4 {
namespace {

// 43 characters ending in E; the table below relies on both, for the prefix of 42 and for the
// changed last character.
const std::string token = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-_AbCdE";

// The name becomes part of the test's name, so it must be unique in its table and made of letters,
// digits and underscores. An absent origin or token means the header is not sent, which is a
// different case from an empty one.
struct CommandCase {
    const char* name;
    const char* method;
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
    // `token` is the expected one from above; the case's own went into the header.
    EXPECT_EQ(validCommand(request, token), c.valid);
}

// The result differs from the text in the last character and keeps its length: the token's E
// becomes F, another ending becomes E. The text must not be empty.
std::string changedLast(std::string text) {
    text.back() = text.back() == 'E' ? 'F' : 'E';
    return text;
}

// Each row after the first changes one part of the correct command, so a wrong result points at
// the rule that slipped. The tokens cover one character too few, one too many and the right length
// with another ending.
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

// Without a value the request carries no Host header at all.
struct HostCase {
    const char* name;
    std::optional<std::string> host;
    int status;
};

class HostCheck : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostCheck, LetsOnlyTheOwnHostThrough) {
    const HostCase& c = GetParam();
    // The inner handler answers 204, a status the front does not give in this table, so 204 shows
    // that the request got through.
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
        // A refused request is turned away before the common headers are set.
        EXPECT_EQ(request.defaultResponseHeaders().size(), 0u);
    } else {
        // The headers are left on the request as defaults for its response, so the inner handler,
        // which sets none, need not know of them.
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

// The last extension of the last path segment decides: a.b.ttf is a font, while the dot in
// /dir.css/README belongs to a folder and gives no type. Capitals count, so .JS is unknown, and
// "/" has the type of index.html.
TEST(PageContentType, FollowsTheExtensionTable) {
    EXPECT_EQ(pageContentType("/").value_or(""), "text/html; charset=utf-8");
    EXPECT_EQ(pageContentType("/index.html").value_or(""), "text/html; charset=utf-8");
    EXPECT_EQ(pageContentType("/style.css").value_or(""), "text/css; charset=utf-8");
    EXPECT_EQ(pageContentType("/app.js").value_or(""), "text/javascript; charset=utf-8");
    EXPECT_EQ(pageContentType("/logo.svg").value_or(""), "image/svg+xml");
    EXPECT_EQ(pageContentType("/studio-print.webp").value_or(""), "image/webp");
    EXPECT_EQ(pageContentType("/fonts/a.b.ttf").value_or(""), "font/ttf");
    EXPECT_EQ(pageContentType("/OFL.txt").value_or(""), "text/plain; charset=utf-8");
    EXPECT_FALSE(pageContentType("/dir.css/README").has_value());
    EXPECT_FALSE(pageContentType("/x.JS").has_value());
}

// The count includes the program's name, so 2 means one argument. With 3 the switch is refused
// whether it comes first or last. The arrays lack the closing null pointer of a real argv, so the
// count alone bounds what may be read.
TEST(EdgeKioskSwitch, CountsOnlyAsTheOneExactArgument) {
    const char* alone[] = {"y4-ruzuvar", "--edge-kiosk"};
    const char* none[] = {"y4-ruzuvar"};
    const char* withMore[] = {"y4-ruzuvar", "--edge-kiosk", "x"};
    const char* otherCase[] = {"y4-ruzuvar", "--Edge-Kiosk"};
    const char* afterOther[] = {"y4-ruzuvar", "x", "--edge-kiosk"};
    EXPECT_TRUE(edgeKioskRequested(2, alone));
    EXPECT_FALSE(edgeKioskRequested(1, none));
    EXPECT_FALSE(edgeKioskRequested(3, withMore));
    EXPECT_FALSE(edgeKioskRequested(2, otherCase));
    EXPECT_FALSE(edgeKioskRequested(3, afterOther));
}

}  // namespace
}  // namespace y4
