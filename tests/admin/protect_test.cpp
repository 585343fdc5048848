#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "admin/admin.h"
#include "http/answers.h"
#include "tests/admin/in_process_booth.h"
#include "tests/support/settable_clock.h"

namespace y4::test {
namespace {

const std::vector<std::string> protectedPaths = {
    "/api/ble/add",    "/api/ble/scan",   "/api/ble/manual",
    "/api/ble/remove", "/api/test-print", "/api/printer-selection",
};

// A router whose every route names the path it was reached on.
class ProtectTest : public ::testing::Test {
  protected:
    ProtectTest() {
        access_.clock = &clock_;
        for (const auto& path : protectedPaths) {
            reached(path);
        }
        for (const auto& path : {"/api/ble/send", "/api/printers", "/api/print"}) {
            reached(path);
        }
    }

    void reached(const std::string& path) {
        router_.handle(path, [](http::Request& request) {
            http::Response response;
            response.write("reached " + request.path());
            return response;
        });
    }

    http::Response serve(const std::string& path, const std::string& cookie = "") {
        http::Headers headers;
        if (!cookie.empty()) {
            headers.add("Cookie", cookie);
        }
        http::Request request("POST", path, std::move(headers), nullptr);
        return protect(router_, access_, request);
    }

    std::string openSession() {
        std::lock_guard lock(access_.mu);
        access_.session = "s3ss10n";
        access_.expires = clock_.now() + adminSessionLength;
        return "Y4Admin=s3ss10n";
    }

    static std::string body(const http::Response& response) {
        std::string text;
        for (const auto& piece : response.body) {
            text += std::get<std::string>(piece);
        }
        return text;
    }

    SettableClock clock_;
    adminAccess access_;
    http::Router router_;
};

TEST_F(ProtectTest, OperatorPathsNeedASession) {
    for (const auto& path : protectedPaths) {
        SCOPED_TRACE(path);
        auto response = serve(path);
        EXPECT_EQ(response.status, 401);
        EXPECT_EQ(body(response), "Ange administratörskoden.\n");
        EXPECT_EQ(response.headers.get("Content-Type").value_or(""), "text/plain; charset=utf-8");
    }
}

TEST_F(ProtectTest, ASessionLetsOperatorPathsThroughAndManualBecomesSend) {
    std::string cookie = openSession();
    for (const auto& path : protectedPaths) {
        SCOPED_TRACE(path);
        auto response = serve(path, cookie);
        EXPECT_EQ(response.status, 200);
        EXPECT_EQ(body(response),
                  "reached " + (path == "/api/ble/manual" ? "/api/ble/send" : path));
    }
    clock_.advance(adminSessionLength);
    EXPECT_EQ(serve("/api/ble/manual", cookie).status, 401);
}

TEST_F(ProtectTest, OtherPathsPassWithoutASession) {
    for (const std::string path : {"/api/ble/send", "/api/printers", "/api/print"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(body(serve(path)), "reached " + path);
    }
}

TEST_F(ProtectTest, EncodedPathsAreJudgedDecoded) {
    EXPECT_EQ(serve("/api/test%2Dprint").status, 401);
    EXPECT_EQ(serve("/api/ble/%6Danual").status, 401);
}

// The filter stands before every check of the route itself: nothing else about the request
// is looked at.
TEST(ProtectInFront, AnswersBeforeMethodTokenAndBody) {
    InProcessBooth booth;
    for (const auto& path : protectedPaths) {
        for (const std::string method : {"POST", "GET", "PUT"}) {
            SCOPED_TRACE(path + " " + method);
            ClientRequest request{.method = method, .target = path};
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
