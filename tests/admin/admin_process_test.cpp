// The administrator code setting and the exit command, in the real executable.
#include <gtest/gtest.h>

#include "tests/support/booth_process.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

ClientResponse unlock(const BoothProcess& booth, const std::string& pin) {
    ClientRequest request{
        .method = "POST", .target = "/api/admin/unlock", .headers = commandHeaders(booth.token())};
    request.body = R"({"pin":")" + pin + R"("})";
    return booth.send(request);
}

TEST(AdminProcess, ExitAnswers204AndTheBoothEndsWithCodeZero) {
    BoothProcess booth;
    ASSERT_EQ(booth.token().size(), 43u);
    auto opened = unlock(booth, "9274");
    ASSERT_EQ(opened.status, 204);
    std::string cookie = opened.header("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));

    ClientRequest exit{
        .method = "POST", .target = "/api/admin/exit", .headers = commandHeaders(booth.token())};
    exit.headers.emplace_back("Cookie", cookie);
    auto answer = booth.send(exit);
    // The answer still arrives while the booth ends (the order is checked in process).
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.header("Set-Cookie"),
              "Y4Admin=; Path=/api; Max-Age=0; HttpOnly; SameSite=Strict");

    auto code = booth.waitForExit(60s);
    ASSERT_TRUE(code.has_value()) << "the booth is still running";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(booth.errorOutput(), "");
}

TEST(AdminProcess, ExitWithoutSessionLeavesTheBoothRunning) {
    BoothProcess booth;
    ClientRequest exit{
        .method = "POST", .target = "/api/admin/exit", .headers = commandHeaders(booth.token())};
    EXPECT_EQ(booth.send(exit).status, 401);
    EXPECT_FALSE(booth.waitForExit(300ms).has_value());
    EXPECT_EQ(booth.terminate(), 0);
}

TEST(AdminProcess, CodeComesFromTheSetting) {
    BoothProcess booth({.environment = {"Y4_ADMIN_CODE=4711"}});
    EXPECT_EQ(unlock(booth, "9274").status, 401);
    EXPECT_EQ(unlock(booth, "4711").status, 204);
    EXPECT_EQ(booth.terminate(), 0);
}

TEST(AdminProcess, MalformedCodeStopsTheStartWithAMessage) {
    for (const char* value : {"Y4_ADMIN_CODE=92745", "Y4_ADMIN_CODE=12a4", "Y4_ADMIN_CODE="}) {
        SCOPED_TRACE(value);
        BoothProcess booth({.environment = {value}, .waitForAddress = false});
        auto code = booth.waitForExit(30s);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, 1);
        std::string errors = booth.errorOutput();
        EXPECT_NE(errors.find("Y4 Ruzodir: Administratörskoden i Y4_ADMIN_CODE"), std::string::npos)
            << errors;
        // Nothing was served.
        EXPECT_EQ(booth.send({.target = "/"}).status, 0);
    }
}

}  // namespace
}  // namespace y4::test
