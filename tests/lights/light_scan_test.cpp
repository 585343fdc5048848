/*
 * Checks how advertisements become a list of lights: first the rule that accepts or drops a single
 * report, then the JSON of one light, then whole scans against a fake central. The scans run on a
 * manual clock, so a scan that listens runs on a second thread while the test thread waits for it
 * to sleep and then moves the clock. A scan that fails is called directly.
 */
#include "lights/light_scan.h"

#include <gtest/gtest.h>

#include <future>

#include "tests/lights/fake_central.h"
#include "tests/lights/manual_time.h"

namespace y4 {
namespace {

struct Advert final : ble::Advertisement {
    std::string name;
    bool service = false;
    std::string localName() const override { return name; }
    // Answers for the light service alone; a lookup of another uuid finds nothing even when
    // service is set.
    bool hasService(std::string_view uuid) const override {
        return service && uuid == lightServiceUuid;
    }
};

// Names match in either case and anywhere in the text, and the service alone is enough for a
// device called Lamp. An accepted report without a name is shown as NEEWER plus its address.
TEST(AcceptReport, TellsLightsByNameOrService) {
    struct Case {
        std::string name;
        bool service;
        bool accepted;
        std::string model;
        std::string shownName;
    } cases[] = {
        {"NW-TL21C", false, true, "TL21C", "NW-TL21C"},
        {"nw-1234", false, true, "", "nw-1234"},
        {"Neewer-TL98C-TL21C", false, true, "TL98C", "Neewer-TL98C-TL21C"},
        {"nwr-bar", false, true, "", "nwr-bar"},
        {"Studio NEEWER light", false, true, "", "Studio NEEWER light"},
        {"my tl21c", false, true, "TL21C", "my tl21c"},
        {"", true, true, "", "NEEWER 0A:1B:2C:3D:4E:5F"},
        {"Lamp", false, false, "", ""},
        {"Lamp", true, true, "", "Lamp"},
        {"", false, false, "", ""},
    };
    const DeviceAddress address{0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    for (const auto& c : cases) {
        Advert advert;
        advert.name = c.name;
        advert.service = c.service;
        auto light = acceptReport(address, advert);
        ASSERT_EQ(light.has_value(), c.accepted) << c.name;
        if (light) {
            EXPECT_EQ(light->id, "0A:1B:2C:3D:4E:5F");
            EXPECT_EQ(light->model, c.model) << c.name;
            EXPECT_EQ(light->name, c.shownName);
            EXPECT_FALSE(light->connected);
        }
    }
}

TEST(LightInfoJson, LeavesOutAnUnknownModel) {
    LightInfo light{"0A:1B:2C:3D:4E:5F", "nw-1234", "", false};
    EXPECT_FALSE(lightInfoJson(light).contains("model"));
    light.model = "TL21C";
    EXPECT_EQ(lightInfoJson(light).at("model").as_string(), "TL21C");
}

class ScanLights : public ::testing::Test {
  protected:
    // Declared before central, which keeps a reference to it.
    test::ManualTime time;
    test::FakeCentral central{time};
};

TEST_F(ScanLights, ListensForItsTimeAndSortsByAddress) {
    // Five reports give three lights: Lamp has neither a known name nor the service, and the two
    // reports from AA merge into one that carries the later name and its model.
    central.setAdverts({
        {"CC:00:00:00:00:01", "NW-TL21C", {}},
        {"AA:00:00:00:00:01", "first name", {std::string(lightServiceUuid)}},
        {"BB:00:00:00:00:01", "Lamp", {}},
        {"AA:00:00:00:00:01", "Neewer TL98C", {}},
        {"BB:00:00:00:00:02", "NWR-2", {}},
    });
    auto run = std::async(std::launch::async,
                          [&] { return scanLights(central, time, std::chrono::seconds(5)); });
    // Moving the clock before the scan sleeps would make it count its five seconds from the later
    // time, and nothing would wake it.
    ASSERT_TRUE(time.waitForSleeper(time.now() + std::chrono::seconds(5)));
    EXPECT_EQ(run.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    time.advance(std::chrono::seconds(5));
    auto found = run.get();
    ASSERT_TRUE(found.has_value());
    ASSERT_EQ(found->size(), 3u);
    EXPECT_EQ((*found)[0], (LightInfo{"AA:00:00:00:00:01", "Neewer TL98C", "TL98C", false}));
    EXPECT_EQ((*found)[1].id, "BB:00:00:00:00:02");
    EXPECT_EQ((*found)[2], (LightInfo{"CC:00:00:00:00:01", "NW-TL21C", "TL21C", false}));
}

TEST_F(ScanLights, FailsWhenTheRadioIsOff) {
    central.setScanFailure("radio off");
    central.setAdverts({{"CC:00:00:00:00:01", "NW-TL21C", {}}});
    // Runs on the test thread with nobody moving the clock, so the failure has to come back
    // without listening first.
    auto found = scanLights(central, time, std::chrono::seconds(5));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error().message, "radio off");
}

TEST_F(ScanLights, FindingNothingIsAnEmptyList) {
    auto run = std::async(std::launch::async,
                          [&] { return scanLights(central, time, std::chrono::seconds(5)); });
    ASSERT_TRUE(time.advanceToSleeper(std::chrono::seconds(5)));
    auto found = run.get();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace y4
