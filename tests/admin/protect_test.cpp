// The operator routes of the whole booth: each is registered behind the administrator
// session, which stands before every other check of the route.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/admin.h"
#include "tests/support/in_process_booth.h"

namespace y4::test {
namespace {

struct OperatorRoute {
    std::string path;
    // The refusal of the route's own command guard, reached only with a session.
    std::string commandRefusal;
};

const std::vector<OperatorRoute> operatorRoutes = {
    {"/api/ble/add", "Otillåten begäran.\n"},
    {"/api/ble/scan", "Otillåten begäran.\n"},
    {"/api/ble/manual", "Otillåten begäran.\n"},
    {"/api/ble/remove", "Otillåten begäran.\n"},
    {"/api/test-print", "Otillåten utskriftsbegäran.\n"},
    {"/api/printer-selection", "Otillåten begäran.\n"},
};

// A POST with the session cookie (when given) but without the page's token.
ClientRequest foreignPost(const std::string& path, const std::string& cookie = "") {
    ClientRequest request{.method = "POST", .target = path};
    if (!cookie.empty()) {
        request.headers.emplace_back("Cookie", cookie);
    }
    return request;
}

TEST(OperatorRoutes, NeedASession) {
    InProcessBooth booth;
    for (const auto& route : operatorRoutes) {
        SCOPED_TRACE(route.path);
        auto response = booth.send(foreignPost(route.path));
        EXPECT_EQ(response.status, 401);
        EXPECT_EQ(response.body, "Ange administratörskoden.\n");
        EXPECT_EQ(response.header("Content-Type"), "text/plain; charset=utf-8");
    }
}

TEST(OperatorRoutes, ASessionLetsThemThroughToTheirOwnGuardsUntilItExpires) {
    InProcessBooth booth;
    std::string cookie = booth.unlock();
    for (const auto& route : operatorRoutes) {
        SCOPED_TRACE(route.path);
        auto response = booth.send(foreignPost(route.path, cookie));
        EXPECT_EQ(response.status, 403);
        EXPECT_EQ(response.body, route.commandRefusal);
    }
    booth.clock().advance(adminSessionLength);
    EXPECT_EQ(booth.send(foreignPost("/api/ble/manual", cookie)).status, 401);
}

TEST(OperatorRoutes, ManualSendsAsSendDoes) {
    InProcessBooth booth;
    std::string cookie = booth.unlock();
    auto manual = booth.command("/api/ble/manual", R"({"mode":"off"})", cookie);
    auto send = booth.command("/api/ble/send", R"({"mode":"off"})");
    EXPECT_EQ(manual.status, 200);
    EXPECT_EQ(manual.body, send.body);
    EXPECT_EQ(booth.command("/api/ble/manual", R"({"mode":"dim"})", cookie).status, 400);
}

TEST(OperatorRoutes, OtherRoutesPassWithoutASession) {
    InProcessBooth booth;
    EXPECT_EQ(booth.send(foreignPost("/api/ble/send")).body, "Otillåten begäran.\n");
    EXPECT_EQ(booth.send(foreignPost("/api/print")).body, "Otillåten utskriftsbegäran.\n");
    EXPECT_EQ(booth.send(foreignPost("/api/printers")).status, 405);
}

TEST(OperatorRoutes, EncodedPathsAreJudgedDecoded) {
    InProcessBooth booth;
    EXPECT_EQ(booth.send(foreignPost("/api/test%2Dprint")).status, 401);
    EXPECT_EQ(booth.send(foreignPost("/api/ble/%6Danual")).status, 401);
}

// The session stands before every check of the route itself: nothing else about the request
// is looked at.
TEST(OperatorRoutes, AnswerBeforeMethodTokenAndBody) {
    InProcessBooth booth;
    for (const auto& route : operatorRoutes) {
        for (const std::string method : {"POST", "GET", "PUT"}) {
            SCOPED_TRACE(route.path + " " + method);
            ClientRequest request{.method = method, .target = route.path};
            request.body = std::string(100000, 'x');
            auto response = booth.send(request);
            EXPECT_EQ(response.status, 401);
            EXPECT_EQ(response.body, "Ange administratörskoden.\n");
            EXPECT_EQ(response.header("Cache-Control"), "no-store");
        }
    }
    // The host check still comes first.
    ClientRequest foreign{.method = "POST", .target = "/api/test-print"};
    foreign.host = "localhost:41876";
    EXPECT_EQ(booth.send(foreign).status, 403);
}

}  // namespace
}  // namespace y4::test
