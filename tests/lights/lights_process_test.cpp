// The lights in the real executable, against the simulated BlueZ on a private bus.
#include <gtest/gtest.h>

#include <fstream>

#include "lights/light_frames.h"
#include "tests/lights/lights_test_support.h"
#include "tests/lights/private_bluez.h"
#include "tests/support/booth_process.h"

namespace y4::test {
namespace {

using namespace std::chrono_literals;

const std::string lightA = "C4:8A:11:0E:52:7B";

// An empty cookie leaves the header out altogether, which is how the tests send a request without
// the administrator session.
ClientRequest command(const BoothProcess& booth, const std::string& action,
                      const std::string& body = "{}", const std::string& cookie = "") {
    ClientRequest request{
        .method = "POST", .target = "/api/ble/" + action, .headers = commandHeaders(booth.token())};
    if (!cookie.empty()) {
        request.headers.emplace_back("Cookie", cookie);
    }
    request.body = body;
    return request;
}

// Returns the name=value part of the session cookie, cut before its attributes, ready for a Cookie
// header. A failed unlock is reported with EXPECT because ASSERT cannot be used in a function that
// returns a value.
std::string unlock(const BoothProcess& booth) {
    ClientRequest request{
        .method = "POST", .target = "/api/admin/unlock", .headers = commandHeaders(booth.token())};
    request.body = R"({"pin":"9274"})";
    auto answer = booth.send(request);
    EXPECT_EQ(answer.status, 204) << answer.body;
    std::string cookie = answer.header("Set-Cookie");
    return cookie.substr(0, cookie.find(';'));
}

TEST(LightsProcess, FindsAddsAndDrivesALight) {
    // Declared before the booth, so it is there when the booth starts and is taken down after it.
    PrivateBluez bluez;
    ASSERT_TRUE(bluez.ready());
    bluez.addLight(lightA, "NW-TL21C", {}, {});
    BoothProcess booth;

    // Operator routes need the administrator session.
    EXPECT_EQ(booth.send(command(booth, "scan")).status, 401);
    EXPECT_EQ(booth.send(command(booth, "manual", R"({"mode":"off"})")).status, 401);
    std::string cookie = unlock(booth);
    ASSERT_FALSE(cookie.empty());

    auto found = booth.send(command(booth, "scan", "{}", cookie));
    EXPECT_EQ(found.status, 200);
    EXPECT_EQ(found.body, R"({"devices":[{"id":")" + lightA +
                              R"(","name":"NW-TL21C","model":"TL21C","connected":false}]})"
                              "\n");
    auto added = booth.send(command(booth, "add", R"({"id":")" + lightA + R"("})", cookie));
    EXPECT_EQ(added.status, 200);
    // The add answers before the link is up, and a scene sent too early would not count this light
    // as reached. The list needs no cookie.
    ASSERT_TRUE(eventually([&] {
        return booth.send(command(booth, "list")).body.find(R"("connected":true)") !=
               std::string::npos;
    }));

    auto sent = booth.send(command(booth, "manual", R"({"mode":"off"})", cookie));
    EXPECT_EQ(sent.body, R"({"sent":1,"total":1})"
                         "\n");
    auto writes = bluez.writes(lightA);
    // Exactly one write also shows that connecting alone sent nothing to the light.
    ASSERT_EQ(writes.size(), 1u);
    // Compared with literal bytes and not with lightFrame(), so a change to the frame layout is
    // noticed here.
    EXPECT_EQ(writes[0].first, (std::vector<std::uint8_t>{0x78, 0x87, 0x02, 0x00, 0x32, 0x33}));

    std::ifstream file(booth.home().configDir() / "Y4 Ruzuvar" / "lights.json");
    std::string saved(std::istreambuf_iterator<char>(file), {});
    // The file says false although the link is up at this point: the state of the link is not
    // carried over to the next start.
    EXPECT_EQ(saved, R"([{"id":")" + lightA +
                         R"(","name":"NW-TL21C","model":"TL21C","connected":false}])"
                         "\n");
    EXPECT_EQ(booth.terminate(), 0);
}

// Once a removed light's task has ended, a refused add is the first request to find it: the
// answer is the refusal, and the booth goes on serving.
TEST(LightsProcess, ARefusedAddAfterARemovalKeepsTheBoothServing) {
    PrivateBluez bluez;
    ASSERT_TRUE(bluez.ready());
    bluez.addLight(lightA, "NW-TL21C", {}, {});
    BoothProcess booth;
    std::string cookie = unlock(booth);
    ASSERT_EQ(booth.send(command(booth, "scan", "{}", cookie)).status, 200);
    const std::string chosen = R"({"id":")" + lightA + R"("})";
    ASSERT_EQ(booth.send(command(booth, "add", chosen, cookie)).status, 200);
    // Waits for the link first, so that the removal has a running task and a live link to end.
    ASSERT_TRUE(eventually([&] { return bluez.link(lightA).second; }));
    ASSERT_EQ(booth.send(command(booth, "remove", chosen, cookie)).body,
              R"({"devices":[],"supported":true})"
              "\n");
    ASSERT_TRUE(eventually([&] { return !bluez.link(lightA).second; }));

    // The task ends moments after the link: keep asking until well after that.
    const std::string unscanned = R"({"id":"DD:00:00:00:00:04"})";
    auto until = std::chrono::steady_clock::now() + 500ms;
    // Asks about every 10 ms for half a second, at most some fifty times, because the moment when
    // the task ends cannot be seen from outside.
    do {
        auto refused = booth.send(command(booth, "add", unscanned, cookie));
        // ASSERT leaves the test at the first wrong answer instead of repeating the failure for
        // the rest of the half second.
        ASSERT_EQ(refused.status, 400);
        EXPECT_EQ(refused.body, "Sök efter lampan igen.\n");
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(booth.send(command(booth, "list")).status, 200);
    EXPECT_EQ(booth.terminate(), 0);
}

}  // namespace
}  // namespace y4::test
