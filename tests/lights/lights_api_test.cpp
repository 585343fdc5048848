/*
 * Sends commands to the lights server over HTTP and checks the status, the exact text of the
 * answer and what became of the lights. A LightsRig holds the controller, a fake central and a
 * clock that the test moves by hand; LightsServer puts that controller behind a local port.
 * Remembered lights are written before serve, which loads the controller. A request that waits for
 * the clock runs on another thread through postLater, while the test waits for the sleeper and
 * then moves the time. Adding a light needs a finished scan first, which scanFinds provides.
 */
#include "lights/lights_api.h"
#include "platform/platform_texts.h"

#include <gtest/gtest.h>

#include <future>

#include "lights/light_frames.h"
#include "tests/lights/lights_server.h"
#include "tests/lights/lights_test_support.h"
#include "tests/support/http_client.h"

namespace y4 {
namespace {

using namespace std::chrono_literals;
using test::FakeLight;
using test::lightA;
using test::lightB;

const std::string token = test::LightsServer::token;

// The strings go into the JSON unescaped, so they must not contain quotes or backslashes. Without
// a model the field is still sent, as an empty string.
std::string choice(const std::string& id, const std::string& model = "") {
    return R"({"id":")" + id + R"(","model":")" + model + R"("})";
}

class LightsApi : public ::testing::Test {
  protected:
    // Call it after the lights file and the first state of the fake lights are set up. A failed
    // assertion here leaves only this helper; the test itself would go on.
    void serve() {
        rig.load();
        server = std::make_unique<test::LightsServer>(rig.lights);
        ASSERT_NE(server->port(), 0);
    }
    // The server uses the rig's controller and therefore goes first. Resetting is harmless if a
    // test never called serve.
    void TearDown() override { server.reset(); }

    test::ClientResponse post(const std::string& action, const std::string& body = "{}") {
        return server->post(action, body);
    }
    // Action and body are copied into the task, so temporaries may be passed. The future comes
    // from std::async, and its destructor waits for the request: a test must release whatever
    // holds the answer back before it ends.
    std::future<test::ClientResponse> postLater(const std::string& action,
                                                const std::string& body = "{}") {
        return std::async(std::launch::async, [=, this] { return post(action, body); });
    }
    // Runs one complete scan, so that the adverts become the result later add requests are checked
    // against.
    void scanFinds(std::vector<test::FakeAdvert> adverts) {
        rig.central->setAdverts(std::move(adverts));
        auto answer = postLater("scan");
        // The scan sleeps on the rig's clock, so the time has to move before the answer is
        // fetched; get() first would block for good.
        ASSERT_TRUE(rig.time.advanceToSleeper(scanListenTime));
        ASSERT_EQ(answer.get().status, 200);
    }
    test::LightsRig rig;
    std::unique_ptr<test::LightsServer> server;
};

// Errors come as plain text with a line break added, so `message` is given without one.
void expectText(const test::ClientResponse& answer, int status, const std::string& message) {
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.body, message + "\n");
    EXPECT_EQ(answer.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer.header("X-Content-Type-Options"), "nosniff");
}

TEST_F(LightsApi, AcceptsOnlyCommandsFromThePage) {
    serve();
    // Token and origin are right here; the method alone causes the refusal.
    test::ClientRequest get;
    get.target = "/api/ble/list";
    get.headers = test::commandHeaders(token);
    get.method = "GET";
    expectText(test::send(server->port(), get), 403, "Otillåten begäran.");

    // The action does not exist, yet the answer is 403 and not 404: permission is checked before
    // the action is looked up.
    test::ClientRequest noToken;
    noToken.method = "POST";
    noToken.target = "/api/ble/nothing";
    noToken.headers = {{"Origin", "http://127.0.0.1:41876"}};
    expectText(test::send(server->port(), noToken), 403, "Otillåten begäran.");

    // Carries the right token, so the foreign origin alone must be enough to refuse it.
    test::ClientRequest foreign = noToken;
    foreign.target = "/api/ble/list";
    foreign.headers = {{"Origin", "http://example.com"}, {"X-Y4-Token", token}};
    expectText(test::send(server->port(), foreign), 403, "Otillåten begäran.");

    expectText(post("nothing"), 404, "404 page not found");
    // Anything after a known action makes it unknown; it must not fall back to "list".
    expectText(post("list/more"), 404, "404 page not found");
}

TEST_F(LightsApi, ListsTheRememberedLights) {
    // The file names lightB first while the answer below starts with lightA, so the order in the
    // file does not decide the order of the list.
    rig.writeLightsFile("[" + test::rememberedEntry(lightB, "TL98C") + "," +
                        test::rememberedEntry(lightA, "TL21C") + "]");
    rig.central->change(lightB, [](FakeLight& light) { light.reachable = false; });
    rig.central->setScanFailure("radio off");
    serve();
    // The expected text says that lightA is connected, which is true only once its link stands.
    ASSERT_TRUE(rig.waitForLink(lightA, true));
    // The body is not JSON and still gets 200, because "list" takes nothing from it.
    auto answer = post("list", "ignored");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.header("Content-Type"), "application/json");
    EXPECT_EQ(
        answer.body,
        R"({"devices":[{"id":"AA:00:00:00:00:01","name":"NW-TL21C","model":"TL21C","connected":true},)"
        R"({"id":"BB:00:00:00:00:02","name":"NW-TL98C","model":"TL98C","connected":false}],"supported":true})"
        "\n");
}

TEST_F(LightsApi, ScanAnswersTheLightsFound) {
    serve();
    // The lamp must not appear in the answer. "nw-1234" counts as a light but tells no model, and
    // then the field is left out of the JSON instead of being sent empty.
    rig.central->setAdverts(
        {{lightB, "NW-TL21C", {}}, {lightA, "nw-1234", {}}, {"CC:00:00:00:00:03", "Lamp", {}}});
    auto first = postLater("scan");
    auto second = postLater("scan");
    // Both requests wait for the one scan before it ends.
    ASSERT_TRUE(rig.time.waitForSleeper(rig.time.now() + scanClientCheck, 2));
    ASSERT_TRUE(rig.time.advanceToSleeper(scanListenTime));
    for (auto* answer : {&first, &second}) {
        auto got = answer->get();
        EXPECT_EQ(got.status, 200);
        EXPECT_EQ(
            got.body,
            R"({"devices":[{"id":"AA:00:00:00:00:01","name":"nw-1234","connected":false},)"
            R"({"id":"BB:00:00:00:00:02","name":"NW-TL21C","model":"TL21C","connected":false}]})"
            "\n");
    }
    EXPECT_EQ(rig.central->scans(), 1);
}

TEST_F(LightsApi, AFailedScanAnswers503AndKeepsTheLastResult) {
    serve();
    scanFinds({{lightA, "NW-TL21C", {}}});
    rig.central->setScanFailure("no adapter");
    // Posted directly and not through postLater, since a scan that fails at once needs no movement
    // of the clock.
    expectText(post("scan"), 503, std::string(platformTexts.lightScanFailed));
    // The failed scan did not replace the earlier result, so lightA can still be added from it.
    auto added = post("add", choice(lightA));
    EXPECT_EQ(added.status, 200);
    EXPECT_EQ(rig.lights->devices().size(), 1u);
}

TEST_F(LightsApi, ASlowScanAnswers504AndStillCountsForAdd) {
    serve();
    // The watcher ignores the request to stop, so the scan stays open after its listening time and
    // the request has to give up by itself.
    rig.central->setScanIgnoresStop(true);
    rig.central->setAdverts({{lightA, "NW-TL21C", {}}});
    auto answer = postLater("scan");
    // Two sleepers have to be in place before the clock moves: the scan in its listening time and
    // the request in its regular check. Moving it earlier would let one of them start its wait
    // from the later time.
    ASSERT_TRUE(rig.time.waitForSleeper(rig.time.now() + scanListenTime));
    ASSERT_TRUE(rig.time.waitForSleeper(rig.time.now() + scanClientCheck));
    rig.time.advance(scanAnswerWait);
    expectText(answer.get(), 504, "Bluetooth-sökningen tog för lång tid.");
    expectText(post("add", choice(lightA)), 400, "Sök efter lampan igen.");
    rig.central->finishHungScans();
    // The scan ends on another thread, so its result may come a moment after the release. Until
    // then add answers 400 and changes nothing, which makes repeating it harmless.
    ASSERT_TRUE(test::eventually([&] { return post("add", choice(lightA)).status == 200; }));
    EXPECT_EQ(rig.lights->devices().size(), 1u);
}

TEST_F(LightsApi, SendDecodesStrictlyAndChecksTheScene) {
    serve();
    // No light is remembered, so a scene that is accepted answers 0 of 0 and the status shows the
    // decoding alone. Unknown fields are ignored, but numbers must be written as integers: 5e3 is
    // refused although it equals 5000. 2500 kelvin passes and 2400 does not. 18446744073709551615
    // is the largest unsigned 64-bit value and must not wrap round to a small one. The last body
    // is a valid scene apart from its padding of 2100 characters, so its length is what gets it
    // refused.
    struct Case {
        std::string body;
        int status;
    } cases[] = {
        {R"({"mode":"off"})", 200},
        {R"({"mode":"off","unknown":[1,2]})", 200},
        {R"({"mode":"color","brightness":50,"hue":360,"saturation":100})", 200},
        {R"({"mode":"white","brightness":50,"kelvin":2500})", 200},
        {R"({"mode":"white","brightness":50,"kelvin":2400})", 400},
        {R"({"mode":"color","brightness":50,"hue":-1,"saturation":100})", 400},
        {R"({"mode":"White","brightness":50,"kelvin":5000})", 400},
        {R"({"mode":"white","brightness":50.5,"kelvin":5000})", 400},
        {R"({"mode":"white","brightness":50,"kelvin":5e3})", 400},
        {R"({"mode":"white","brightness":"50","kelvin":5000})", 400},
        {R"({"mode":1})", 400},
        {R"({"mode":"white","brightness":50,"kelvin":18446744073709551615})", 400},
        {R"([1])", 400},
        {"not json", 400},
        {"", 400},
        {R"({"mode":"off","pad":")" + std::string(2100, 'x') + R"("})", 400},
    };
    for (const auto& c : cases) {
        auto answer = post("send", c.body);
        EXPECT_EQ(answer.status, c.status) << c.body;
        if (c.status == 400) {
            EXPECT_EQ(answer.body, "Ogiltig ljusscen.\n") << c.body;
        } else {
            EXPECT_EQ(answer.body, R"({"sent":0,"total":0})"
                                   "\n");
        }
    }
}

TEST_F(LightsApi, SendCountsTheLightsThatConfirm) {
    rig.writeLightsFile("[" + test::rememberedEntry(lightA, "TL21C") + "," +
                        test::rememberedEntry(lightB, "TL98C") + "]");
    serve();
    // "sent" can reach 2 only if both links stand before the first request.
    ASSERT_TRUE(rig.waitForLink(lightA, true));
    ASSERT_TRUE(rig.waitForLink(lightB, true));
    auto both = post("send", R"({"mode":"off"})");
    EXPECT_EQ(both.body, R"({"sent":2,"total":2})"
                         "\n");
    EXPECT_EQ(rig.central->light(lightA).frames.back().bytes,
              lightFrame("TL21C", LightScene{"off", 0, 0, 0, 0}));

    // One light never confirms: the answer comes when the wait is over.
    rig.central->change(lightB, [](FakeLight& light) { light.holdWrites = true; });
    auto answer = postLater("send", R"({"mode":"white","brightness":80,"kelvin":4000})");
    // The first write was the "off" scene, so the second is the one now held. Both waits must come
    // before the clock moves; otherwise the time could run out before lightA has its frame, and
    // the count would be 0 instead of 1.
    ASSERT_TRUE(rig.central->waitForLight(
        lightB, [](const FakeLight& light) { return light.writesStarted == 2; }));
    ASSERT_TRUE(rig.central->waitForLight(
        lightA, [](const FakeLight& light) { return light.frames.size() == 2; }));
    // Gives the server 50 ms of real time to show that it does not answer while a light is still
    // open.
    EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
    rig.time.advance(sendConfirmWait);
    EXPECT_EQ(answer.get().body, R"({"sent":1,"total":2})"
                                 "\n");
    // Lets the held write finish, so that nothing is left waiting when the fixture is taken down.
    rig.central->releaseWrites(lightB);
}

TEST_F(LightsApi, ANewerSceneEndsTheWaitOfAnOlderSend) {
    rig.writeLightsFile("[" + test::rememberedEntry(lightA, "TL21C") + "]");
    serve();
    ASSERT_TRUE(rig.waitForLink(lightA, true));
    rig.central->change(lightA, [](FakeLight& light) { light.holdWrites = true; });
    auto older = postLater("send", R"({"mode":"off"})");
    // The older scene must have reached the light before the newer one is posted, or the order of
    // the two requests would be left to chance.
    ASSERT_TRUE(rig.central->waitForLight(
        lightA, [](const FakeLight& light) { return light.writesStarted == 1; }));
    auto newer = postLater("send", R"({"mode":"white","brightness":80,"kelvin":4000})");
    // The clock stands still: the older request answers because it was superseded.
    ASSERT_EQ(older.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(older.get().body, R"({"sent":0,"total":1})"
                                "\n");
    // The newer request waits for the same held light and can count it only after this release.
    rig.central->releaseWrites(lightA);
    EXPECT_EQ(newer.get().body, R"({"sent":1,"total":1})"
                                "\n");
}

TEST_F(LightsApi, SendAnswersAtOnceWithoutConnectedLights) {
    rig.writeLightsFile("[" + test::rememberedEntry(lightA, "TL21C") + "]");
    rig.central->change(lightA, [](FakeLight& light) { light.reachable = false; });
    rig.central->setScanFailure("radio off");
    serve();
    // The clock stands still and the request is made directly, so an answer that waited for
    // confirmations would hang here. The light that is not connected still counts in the total.
    EXPECT_EQ(post("send", R"({"mode":"off"})").body, R"({"sent":0,"total":1})"
                                                      "\n");
    EXPECT_EQ(post("manual", R"({"mode":"off"})").body, R"({"sent":0,"total":1})"
                                                        "\n");
}

TEST_F(LightsApi, AddChecksInTheirOrder) {
    serve();
    // An id in small letters, a body that is not JSON, an id of the wrong type and a missing id
    // all get the same answer, before any scan is asked for.
    for (std::string body : {choice("aa:00:00:00:00:01"), std::string("not json"),
                             std::string(R"({"id":5})"), std::string(R"({"model":"TL21C"})")}) {
        expectText(post("add", body), 400, "Välj en lampa från listan.");
    }
    // The id is well formed now, so the refusal comes from the missing scan.
    expectText(post("add", choice(lightA)), 400, "Sök efter lampan igen.");

    scanFinds(
        {{lightA, "nw-1234", {}}, {lightB, "NW-TL21C", {}}, {"DD:00:00:00:00:04", "nw-5678", {}}});
    // The scan knows this light, so the check gets as far as the model.
    expectText(post("add", choice(lightA, "TL99C")), 400, "Ogiltig modell.");
    expectText(post("add", choice("CC:00:00:00:00:03")), 400, "Sök efter lampan igen.");
    // Neither the request nor the scan names a model for this light; it is then stored as TL98C.
    auto added = post("add", choice(lightA));
    EXPECT_EQ(added.status, 200);
    EXPECT_EQ(
        added.body,
        R"({"devices":[{"id":"AA:00:00:00:00:01","name":"nw-1234","model":"TL98C","connected":false}],"supported":true})"
        "\n");
    // The scanned model wins over the requested one.
    EXPECT_EQ(post("add", choice(lightB, "TL98C")).status, 200);
    EXPECT_EQ(rig.lights->devices()[1].model, "TL21C");
    // Without a scanned model, a valid requested one is taken.
    EXPECT_EQ(post("add", choice("DD:00:00:00:00:04", "TL21C")).status, 200);
    EXPECT_EQ(rig.lights->devices()[2].model, "TL21C");
}

TEST_F(LightsApi, AddNeedsAFreshScan) {
    serve();
    scanFinds({{lightA, "NW-TL21C", {}}});
    // One second past the limit is enough to make the scan result too old for adding.
    rig.time.advance(scanMaxAge + 1s);
    expectText(post("add", choice(lightA)), 400, "Sök efter lampan igen.");
}

TEST_F(LightsApi, SixLightsAreTheLimit) {
    std::string entries;
    for (int i = 1; i <= 6; ++i) {
        entries += (i > 1 ? "," : "") +
                   test::rememberedEntry("AA:00:00:00:00:0" + std::to_string(i), "TL21C");
    }
    rig.writeLightsFile("[" + entries + "]");
    serve();
    // Finds one new light and one already remembered, so that add can be tried with both while the
    // list is full.
    scanFinds({{"CC:00:00:00:00:07", "nw-7", {}}, {"AA:00:00:00:00:01", "NW-TL21C", {}}});
    // A light missing from the scan is reported before the limit, the limit before the model.
    expectText(post("add", choice("DD:00:00:00:00:08")), 400, "Sök efter lampan igen.");
    // The model is wrong as well; answering 409 shows that the limit is checked first.
    expectText(post("add", choice("CC:00:00:00:00:07", "bad")), 409,
               "Sex lampor är redan sparade.");
    // A light that is already remembered takes no new place, so adding it again succeeds with a
    // full list and the count stays at six.
    auto again = post("add", choice("AA:00:00:00:00:01"));
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(rig.lights->devices().size(), 6u);
}

TEST_F(LightsApi, FailedSavesAnswer500AndChangeNothing) {
    rig.writeLightsFile("[" + test::rememberedEntry(lightB, "TL21C") + "]");
    serve();
    scanFinds({{lightA, "NW-TL21C", {}}});
    // A directory takes the place of the file, so the next save fails. The file has to go first,
    // because a directory cannot be made under a name in use.
    std::filesystem::remove(rig.lightsFile());
    std::filesystem::create_directories(rig.lightsFile());
    expectText(post("add", choice(lightA)), 500, "Kunde inte spara lampan.");
    expectText(post("remove", choice(lightB)), 500, "Kunde inte uppdatera lampminnet.");
    // Neither request may leave a trace in memory: lightA was not added and lightB is still there,
    // as before the failed saves.
    ASSERT_EQ(rig.lights->devices().size(), 1u);
    EXPECT_EQ(rig.lights->devices()[0].id, lightB);
}

TEST_F(LightsApi, RemoveForgetsOnlyRememberedLights) {
    rig.writeLightsFile("[" + test::rememberedEntry(lightA, "TL21C") + "]");
    serve();
    // A well-formed id that is not remembered is no error; the answer is 200 with the list as it
    // was.
    auto unknown = post("remove", choice(lightB));
    EXPECT_EQ(unknown.status, 200);
    EXPECT_NE(unknown.body.find(lightA), std::string::npos);
    expectText(post("remove", choice("bb:00:00:00:00:02")), 400, "Välj en lampa från listan.");
    // The model means nothing when removing, so even an invalid one must not cause a refusal.
    auto removed = post("remove", choice(lightA, "anything"));
    EXPECT_EQ(removed.body, R"({"devices":[],"supported":true})"
                            "\n");
    // The file is checked as well, since a light gone only from memory would be back after the
    // next load.
    EXPECT_EQ(rig.readLightsFile(), "[]\n");
}

// A removed light's task ends on its own; the next add or remove joins it. Each refusal that
// follows must answer its error and leave the booth serving, also when it is the first request
// to find the ended task.
TEST(LightsApiAfterARemoval, RefusalsAnswerAndTheBoothKeepsServing) {
    const std::string lightC = "CC:00:00:00:00:03";
    const std::string lightD = "DD:00:00:00:00:04";
    const std::string unscanned = "FF:00:00:00:00:06";
    // One refusal together with the state it needs; `what` names the case when an expectation
    // fails.
    struct Case {
        const char* what;
        std::string action;
        std::string body;
        int status;
        std::string message;
        // Makes saving impossible, but only after the requests that lead up to the refusal have
        // been saved.
        bool breakSaving = false;
        bool sixRemain = false;  // five more lights stay remembered, and lightC is added first
    } cases[] = {
        {"a light the scan did not find", "add", choice(unscanned), 400, "Sök efter lampan igen."},
        {"a bad model", "add", choice(lightC, "TL99C"), 400, "Ogiltig modell."},
        {"a failed save", "add", choice(lightC), 500, "Kunde inte spara lampan.", true},
        {"a failed remove save", "remove", choice(lightB), 500, "Kunde inte uppdatera lampminnet.",
         true},
        {"a seventh light", "add", choice(lightD), 409, "Sex lampor är redan sparade.", false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for every case, because each one needs a removed light whose ended task no
        // earlier request has found.
        test::LightsRig rig;
        std::string entries =
            test::rememberedEntry(lightA, "TL21C") + "," + test::rememberedEntry(lightB, "TL21C");
        // Adds four lights, 5 to 8, which makes six with lightA and lightB. Removing lightA leaves
        // five, adding lightC makes six again, and lightD is then the seventh.
        for (int i = 5; c.sixRemain && i <= 8; ++i) {
            entries += "," + test::rememberedEntry("EE:00:00:00:00:0" + std::to_string(i), "TL21C");
        }
        rig.writeLightsFile("[" + entries + "]");
        // The removed light's task is held inside its connection until released, so that it
        // ends only after every request before the refusal.
        rig.central->change(lightA, [](FakeLight& light) { light.holdDiscovery = true; });
        rig.load();
        test::LightsServer server(rig.lights);
        rig.central->setAdverts({{lightC, "nw-1234", {}}, {lightD, "NW-TL21C", {}}});
        auto scanned = std::async(std::launch::async, [&] { return server.post("scan"); });
        ASSERT_TRUE(rig.time.advanceToSleeper(scanListenTime));
        ASSERT_EQ(scanned.get().status, 200);
        // The task must already be inside the search when the light is removed; otherwise the hold
        // might not catch it and it could end too early.
        ASSERT_TRUE(rig.central->waitForLight(
            lightA, [](const FakeLight& light) { return light.discovering; }));

        ASSERT_EQ(server.post("remove", choice(lightA)).status, 200);
        if (c.sixRemain) {
            // This add runs while the removed light's task is still held, so it cannot be the
            // request that finds the task ended.
            ASSERT_EQ(server.post("add", choice(lightC)).status, 200);
            ASSERT_EQ(rig.lights->devices().size(), 6u);
        }
        // Comes after the remove and the add above, since both have to save successfully.
        if (c.breakSaving) {
            std::filesystem::remove(rig.lightsFile());
            std::filesystem::create_directories(rig.lightsFile());
        }
        // From here on the task can end. The wait below sees the search left and the link gone,
        // which comes shortly before the end of the task itself.
        rig.central->change(lightA, [](FakeLight& light) { light.holdDiscovery = false; });
        ASSERT_TRUE(rig.central->waitForLight(
            lightA, [](const FakeLight& light) { return !light.discovering && !light.linked; }));

        // The task ends within moments of its release; keep refusing until well after that.
        auto until = std::chrono::steady_clock::now() + 300ms;
        // The end of the task cannot be observed directly, so the refusal is repeated every few
        // milliseconds across that moment. This works because a refused request changes nothing
        // and has to give the same answer each time.
        do {
            expectText(server.post(c.action, c.body), c.status, c.message);
            std::this_thread::sleep_for(5ms);
        } while (std::chrono::steady_clock::now() < until);
        // A last ordinary request shows that the server survived the refusals.
        EXPECT_EQ(server.post("list").status, 200);
    }
}

}  // namespace
}  // namespace y4
