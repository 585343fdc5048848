// The BlueZ central against a simulated BlueZ on a private bus.

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include "lights/light_frames.h"
#include "lights/light_scan.h"
#include "lights/lights_controller.h"
#include "platform/platform_texts.h"
#include "tests/lights/lights_server.h"
#include "tests/lights/lights_test_support.h"
#include "tests/lights/private_bluez.h"
#include "tests/support/temp_home.h"

namespace y4 {
namespace {

using namespace std::chrono_literals;

const std::string lightA = "C4:8A:11:0E:52:01";
const std::string lightB = "C4:8A:11:0E:52:02";
const std::string lamp = "C4:8A:11:0E:52:03";
const std::string lateName = "C4:8A:11:0E:52:04";
// The scans here run in real time, so a scan that listens to its end costs the test this long.
constexpr std::chrono::milliseconds shortListen{1500};

// A new fixture is built for every test, so simulated devices and the remembered lights do not
// leak from one test into another.
class BluezCentral : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(bluez.ready()) << "the simulated BlueZ did not start"; }

    // A controller on the system central with real time and its own lights.json.
    std::shared_ptr<LightsController> controllerFor(const std::string& entries,
                                                    const std::string& adapter = "") {
        // `entries` holds JSON objects joined by commas, without the brackets; an empty string
        // gives an empty list. The directory has to be made first because ofstream does not create
        // it.
        std::filesystem::path file = home.configDir() / "Y4 Ruzuvar" / "lights.json";
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before load is called.
        std::ofstream(file) << "[" << entries << "]";
        LightsSetup setup;
        setup.central = ble::systemCentral(bluez.bluetooth(adapter));
        setup.path = file;
        setup.listenTime = shortListen;
        return LightsController::load(std::move(setup));
    }
    // A light missing from the list counts as not there yet, even when waiting for `connected` to
    // be false.
    bool waitForLink(LightsController& lights, const std::string& id, bool connected) {
        return test::eventually([&] {
            for (const auto& light : lights.devices()) {
                if (light.id == id) {
                    return light.connected == connected;
                }
            }
            return false;
        });
    }
    // Asks for at least `count` writes, so one that arrives between two polls cannot make the wait
    // miss its moment.
    bool waitForWrites(const std::string& id, std::size_t count) {
        return test::eventually([&] { return bluez.writes(id).size() >= count; });
    }

    test::TempHome home;
    test::PrivateBluez bluez;
};

TEST_F(BluezCentral, DiscoveryReportsLightsWithNamesModelsAndTheService) {
    bluez.addLight(lightA, "NW-TL21C", {}, {});
    // Has no name but offers the service, so it is reported under a name made from its address and
    // with an empty model. The lamp below has neither a fitting name nor the service and must be
    // left out.
    bluez.addLight(lightB, "", {"69400001-B5A3-F393-E0A9-E50E24DCCA99"}, {});
    bluez.addLight(lamp, "Lamp", {"0000180f-0000-1000-8000-00805f9b34fb"}, {});
    bluez.addLight(lateName, "Neewer TL98C", {}, {.nameLater = true});
    auto central = ble::systemCentral(bluez.bluetooth());
    const std::vector<LightInfo> expected = {
        {lightA, "NW-TL21C", "TL21C", false},
        {lightB, "NEEWER " + lightB, "", false},
        {lateName, "Neewer TL98C", "TL98C", false},
    };
    auto first = scanLights(*central, systemTimebase(), shortListen);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_EQ(*first, expected);
    // The scan has to stop the discovery it started, or the radio would go on searching.
    EXPECT_FALSE(bluez.discovering());
    // BlueZ knows the devices now and does not add them again; they are heard anyway.
    auto second = scanLights(*central, systemTimebase(), shortListen);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(*second, expected);
}

TEST_F(BluezCentral, AScanFailsWithoutTheAdapterOrTheRadio) {
    auto unknown =
        scanLights(*ble::systemCentral(bluez.bluetooth("hci9")), systemTimebase(), shortListen);
    EXPECT_FALSE(unknown.has_value());

    // Listens for 30 seconds while the test waits at most 10 for the end, so a scan that merely
    // ran out its time could not pass.
    auto during = std::async(std::launch::async, [this] {
        return scanLights(*ble::systemCentral(bluez.bluetooth()), systemTimebase(),
                          std::chrono::seconds(30));
    });
    // Power may go only once discovery runs; earlier, the scan would fail at its start and the
    // loss during a scan would stay untested.
    ASSERT_TRUE(test::eventually([&] { return bluez.discovering(); }));
    bluez.setPowered(false);
    ASSERT_EQ(during.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(during.get().has_value());

    // The radio is still off, so a scan that starts in this state has to fail as well.
    EXPECT_FALSE(scanLights(*ble::systemCentral(bluez.bluetooth()), systemTimebase(), shortListen)
                     .has_value());
}

TEST_F(BluezCentral, AScanOutlastsTheEndOfADiscoveryThatWasNotItsOwn) {
    bluez.addLight(lightA, "NW-TL21C", {}, {});
    bluez.endDiscoveryAtNextStart();
    auto found = scanLights(*ble::systemCentral(bluez.bluetooth()), systemTimebase(), shortListen);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, (std::vector<LightInfo>{{lightA, "NW-TL21C", "TL21C", false}}));
}

TEST_F(BluezCentral, ALightStaysKnownWhenAnotherInterfaceOfItGoes) {
    // The name that makes it a light comes only after the other interface went.
    bluez.addLight(lateName, "Neewer TL98C", {}, {.nameLater = true});
    // If the central dropped the whole device when one interface goes, the late name would belong
    // to nothing and the scan would come back empty.
    bluez.setLightFlag(lateName, "PartialRemoval", true);
    auto found = scanLights(*ble::systemCentral(bluez.bluetooth()), systemTimebase(), shortListen);
    ASSERT_TRUE(found.has_value()) << found.error().message;
    EXPECT_EQ(*found, (std::vector<LightInfo>{{lateName, "Neewer TL98C", "TL98C", false}}));
}

TEST_F(BluezCentral, AConnectThatRunsOutOfTimeIsCancelled) {
    bluez.addLight(lightA, "NW-TL21C", {}, {});
    bluez.setLightFlag(lightA, "ConnectSlow", true);
    auto central = ble::systemCentral(bluez.bluetooth());
    // One second for the whole connect, the search for the unknown device included.
    auto device = central->defaultAdapter().connect(*parseLightId(lightA), {1600});
    EXPECT_FALSE(device.has_value());
    // The link BlueZ made after the wait was over is undone before anyone else looks.
    EXPECT_EQ(bluez.link(lightA), (std::pair<int, bool>{1, false}));
}

TEST_F(BluezCentral, TheScanRouteAnswers503ForAnUnknownAdapter) {
    // Loading succeeds even with an adapter that does not exist; the failure shows only when a
    // scan is asked for.
    auto lights = controllerFor("", "hci9");
    test::LightsServer server(lights);
    auto answer = server.post("scan");
    EXPECT_EQ(answer.status, 503);
    EXPECT_EQ(answer.body, std::string(platformTexts.lightScanFailed) + "\n");
}

TEST_F(BluezCentral, ConnectsWritesScenesAndReconnectsAfterADroppedLink) {
    bluez.addLight(lightA, "NW-TL98C", {}, {});
    // This light offers only writing without response, so its frame must arrive as a "command",
    // while the default flags of the other one lead to a "request".
    bluez.addLight(lightB, "NW-TL21C", {}, {.flags = {"read", "write-without-response"}});
    auto lights = controllerFor(test::rememberedEntry(lightA, "TL98C") + "," +
                                test::rememberedEntry(lightB, "TL21C"));
    // Both links must stand before the send, because the answer expected below counts two lights
    // that confirmed.
    ASSERT_TRUE(waitForLink(*lights, lightA, true));
    ASSERT_TRUE(waitForLink(*lights, lightB, true));

    test::LightsServer server(lights);
    auto sent = server.post("send", R"({"mode":"white","brightness":100,"kelvin":5600})");
    EXPECT_EQ(sent.body, R"({"sent":2,"total":2})"
                         "\n");
    const LightScene white{"white", 100, 5600, 0, 0};
    auto writesA = bluez.writes(lightA);
    ASSERT_EQ(writesA.size(), 1u);
    // Spelled out in bytes so that the test does not rest on lightFrame alone; the other frames
    // are compared with what lightFrame returns.
    EXPECT_EQ(writesA[0].first,
              (std::vector<std::uint8_t>{0x78, 0x87, 0x04, 0x64, 0x38, 0x32, 0x00, 0xD1}));
    EXPECT_EQ(writesA[0].second, "request");
    auto writesB = bluez.writes(lightB);
    ASSERT_EQ(writesB.size(), 1u);
    EXPECT_EQ(writesB[0].first, lightFrame("TL21C", white));
    EXPECT_EQ(writesB[0].second, "command");

    // The lost link is noticed at the next check; the scene is written again on reconnect.
    bluez.dropLink(lightA);
    // Waiting for the loss first is essential: the old link would otherwise satisfy the wait for a
    // connected light at once.
    ASSERT_TRUE(waitForLink(*lights, lightA, false));
    ASSERT_TRUE(waitForLink(*lights, lightA, true));
    // The first write came from the send. No request is made after it, so the second can only come
    // from the controller itself.
    ASSERT_TRUE(waitForWrites(lightA, 2));
    EXPECT_EQ(bluez.writes(lightA)[1].first, lightFrame("TL98C", white));
    lights->shutdown();
}

TEST_F(BluezCentral, ALightThatCannotBeWrittenStaysUnconnected) {
    // One light has a characteristic that cannot be written, the other lacks the service
    // altogether. Both can be linked, so the refusal has to come after connecting.
    bluez.addLight(lightA, "NW-TL21C", {}, {.flags = {"read", "notify"}});
    bluez.addLight(lightB, "NW-TL21C", {}, {.noService = true});
    auto lights = controllerFor(test::rememberedEntry(lightA, "TL21C") + "," +
                                test::rememberedEntry(lightB, "TL21C"));
    // Each light was reached, found unusable and let go again.
    for (const auto& id : {lightA, lightB}) {
        EXPECT_TRUE(test::eventually([&] {
            auto [connects, linked] = bluez.link(id);
            // Without the count this would already hold before the first attempt. It allows more
            // than one, since the controller may try again.
            return connects >= 1 && !linked;
        })) << id;
    }
    for (const auto& light : lights->devices()) {
        EXPECT_FALSE(light.connected) << light.id;
    }
    lights->shutdown();
}

}  // namespace
}  // namespace y4
