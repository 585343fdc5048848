// The administrator code setting and the exit command, in the real executable.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/admin/page_config.h"
#include "tests/support/booth_process.h"
#include "tests/support/booth_texts.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

// Posts the code as JSON with the page's command headers and returns the whole answer, so that a
// test can read the status, the cookie or the waiting time. `pin` goes into the JSON as it is and
// must hold nothing that needs escaping.
ClientResponse unlock(const BoothProcess& booth, const std::string& pin) {
    ClientRequest request{
        .method = "POST", .target = "/api/admin/unlock", .headers = commandHeaders(booth.token())};
    request.body = R"({"pin":")" + pin + R"("})";
    return booth.send(request);
}

// Goes the whole way: unlock, send the exit with the session's cookie, then wait for the process
// itself to end.
TEST(AdminProcess, ExitAnswers204AndTheBoothEndsWithCodeZero) {
    BoothProcess booth;
    ASSERT_EQ(booth.token().size(), 43u);
    auto opened = unlock(booth, "9274");
    ASSERT_EQ(opened.status, 204);
    std::string cookie = opened.header("Set-Cookie");
    // A request carries only the name and value, so the attributes are cut off: "Y4Admin=x;
    // Path=/api" becomes "Y4Admin=x".
    cookie = cookie.substr(0, cookie.find(';'));

    ClientRequest exit{
        .method = "POST", .target = "/api/admin/exit", .headers = commandHeaders(booth.token())};
    exit.headers.emplace_back("Cookie", cookie);
    auto answer = booth.send(exit);
    // The answer still arrives while the booth ends (the order is checked in process).
    EXPECT_EQ(answer.status, 204);
    // An empty value with `Max-Age=0` makes the browser drop its session cookie at once.
    EXPECT_EQ(answer.header("Set-Cookie"),
              "Y4Admin=; Path=/api; Max-Age=0; HttpOnly; SameSite=Strict");

    auto code = booth.waitForExit(60s);
    // Must stop the test here, since `*code` below may not be read when there is no value.
    ASSERT_TRUE(code.has_value()) << "the booth is still running";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(booth.errorOutput(), "");
}

// The page's token alone is not enough: without the cookie the exit answers 401. No exit code
// within 300 ms shows that the refused command did not end the booth, which then has to be ended
// by the test.
TEST(AdminProcess, ExitWithoutSessionLeavesTheBoothRunning) {
    BoothProcess booth;
    ClientRequest exit{
        .method = "POST", .target = "/api/admin/exit", .headers = commandHeaders(booth.token())};
    EXPECT_EQ(booth.send(exit).status, 401);
    EXPECT_FALSE(booth.waitForExit(300ms).has_value());
    EXPECT_EQ(booth.terminate(), 0);
}

// The setting replaces the usual code and does not add a second one: 9274, which opens the booth
// in the other tests, is refused here. One wrong try does not stand in the way of the right code
// after it.
TEST(AdminProcess, CodeComesFromTheSetting) {
    BoothProcess booth({.environment = {"Y4_ADMIN_CODE=4711"}});
    EXPECT_EQ(unlock(booth, "9274").status, 401);
    EXPECT_EQ(unlock(booth, "4711").status, 204);
    EXPECT_EQ(booth.terminate(), 0);
}

// The five wrong tries are each still answered 401; the block shows from the sixth request on.
TEST(AdminProcess, FiveWrongCodesBlockUnlocking) {
    BoothProcess booth;
    for (int attempt = 0; attempt < 5; ++attempt) {
        ClientResponse wrong = unlock(booth, "1111");
        EXPECT_EQ(wrong.status, 401);
        EXPECT_EQ(wrong.body, "Fel kod. Försök igen.\n");
    }
    // This is the right code, and it is refused all the same: while the block lasts, the code does
    // not matter. The header and the text must name the same 30 seconds.
    ClientResponse blocked = unlock(booth, "9274");
    EXPECT_EQ(blocked.status, 429);
    EXPECT_EQ(blocked.header("Retry-After"), "30");
    EXPECT_EQ(blocked.body, "För många försök. Vänta 30 sekunder.\n");
    EXPECT_EQ(booth.terminate(), 0);
}

TEST(AdminProcess, SavedPreferencesReachTheirFileAndTheNextStart) {
    // Written compactly and in the fixed member order, because the file is compared with it byte
    // for byte. The "å" shows that letters outside ASCII are stored as they came.
    const std::string saved =
        R"({"cameraLabel":"Kamera å","autoPrint":true,"lights":{)"
        R"("idle":{"mode":"color","brightness":40,"kelvin":0,"hue":300,"saturation":80},)"
        R"("photo":{"mode":"white","brightness":100,"kelvin":5600,"hue":0,"saturation":0},)"
        R"("program":"custom","automatic":true,"blackout":false,"manual":"idle"},)"
        R"("alwaysGuest":false})";
    std::filesystem::path file;
    {
        BoothProcess booth;
        auto opened = unlock(booth, "9274");
        ASSERT_EQ(opened.status, 204);
        std::string cookie = opened.header("Set-Cookie");
        ClientRequest save{.method = "POST",
                           .target = "/api/booth-settings",
                           .headers = commandHeaders(booth.token()),
                           .body = saved};
        save.headers.emplace_back("Cookie", cookie.substr(0, cookie.find(';')));
        save.headers.emplace_back("Content-Type", "application/json");
        ClientResponse answer = booth.send(save);
        EXPECT_EQ(answer.status, 204) << answer.body;
        // Where the system keeps the user's settings (the roaming application data on
        // Windows), with nothing temporary left beside it.
        file = booth.home().configDir() / "Y4 Ruzuvar" / "settings.json";
        // Binary mode keeps line ends as they are on disk, so a "\r\n" on Windows would not pass
        // for the expected "\n".
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), saved + "\n");
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
            names.push_back(entry.path().filename().string());
        }
        // The folder must hold exactly this one entry, so the order in which the directory is
        // listed does not matter.
        EXPECT_EQ(names, std::vector<std::string>{"settings.json"});
        // The running booth hands the saved preferences to the page at once, without a restart.
        EXPECT_EQ(booth.send({.target = "/booth-config.js"}).body, pageConfig(saved, boothTexts()));
        EXPECT_EQ(booth.terminate(), 0);
    }
}

// The administrator session is asked for before the route table: on a system without a
// lights service (Windows) the operator's lights commands still answer 401 without a session,
// and only with one does the missing route show; the page's probe keeps its 404.
TEST(AdminProcess, OperatorLightsCommandsAskForTheSessionFirst) {
    BoothProcess booth;
    // A booth run through Wine is the Windows program, which has no lights service.
    const bool lightsService = !wineBooth().has_value();
    // Leaves out the command headers on purpose: the missing token is what makes the command guard
    // answer 403 once the session is accepted. An empty `cookie` sends no Cookie header at all.
    auto post = [&](const std::string& path, const std::string& cookie) {
        ClientRequest request{.method = "POST", .target = path};
        if (!cookie.empty()) {
            request.headers.emplace_back("Cookie", cookie);
        }
        return booth.send(request);
    };
    auto opened = unlock(booth, "9274");
    ASSERT_EQ(opened.status, 204);
    std::string cookie = opened.header("Set-Cookie");
    cookie = cookie.substr(0, cookie.find(';'));
    for (const std::string path :
         {"/api/ble/add", "/api/ble/scan", "/api/ble/manual", "/api/ble/remove"}) {
        SCOPED_TRACE(path);
        auto refused = post(path, "");
        EXPECT_EQ(refused.status, 401);
        EXPECT_EQ(refused.body, "Ange administratörskoden.\n");
        // With the session the request reaches the route: its own command guard where the
        // lights exist (the request carries no token), no route at all where they do not.
        auto passed = post(path, cookie);
        EXPECT_EQ(passed.status, lightsService ? 403 : 404) << passed.body;
    }
    if (!lightsService) {
        // The list is not an operator command, so it never asks for the session: 404 with and
        // without the cookie, for POST as for GET.
        EXPECT_EQ(post("/api/ble/list", "").status, 404);
        EXPECT_EQ(post("/api/ble/list", cookie).status, 404);
        EXPECT_EQ(booth.send({.target = "/api/ble/list"}).status, 404);
    }
    EXPECT_EQ(booth.terminate(), 0);
}

// Tries five digits, a letter among digits and an empty value. A setting that is there but empty
// stops the start as well; it does not fall back to the usual code.
TEST(AdminProcess, MalformedCodeStopsTheStartWithAMessage) {
    for (const char* value : {"Y4_ADMIN_CODE=92745", "Y4_ADMIN_CODE=12a4", "Y4_ADMIN_CODE="}) {
        SCOPED_TRACE(value);
        // The booth ends before it has an address to give, so the test must not wait for one.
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
