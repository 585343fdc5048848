// The operator's share settings: what is accepted, and what the file and the page get.
#include <gtest/gtest.h>

#include <boost/json/serialize.hpp>

#include "share/share_settings.h"

namespace y4 {
namespace {

TEST(ShareSettings, RefusesWhatCannotWork) {
    struct Case {
        const char* name;
        ShareSettings settings;
        bool valid;
    };
    const Case cases[] = {
        {"off by default", {}, true},
        {"on at an address", {true, "192.0.2.1", 41877, "", ""}, true},
        {"on without an address", {true, "", 41877, "", ""}, false},
        {"the loopback address", {true, "127.0.0.1", 41877, "", ""}, false},
        {"another loopback address", {true, "127.1.2.3", 41877, "", ""}, false},
        {"every address", {true, "0.0.0.0", 41877, "", ""}, false},
        {"a name", {true, "booth.local", 41877, "", ""}, false},
        {"a number over 255", {true, "192.0.2.256", 41877, "", ""}, false},
        {"a leading zero", {true, "192.0.2.01", 41877, "", ""}, false},
        {"three numbers", {true, "192.0.2", 41877, "", ""}, false},
        {"five numbers", {true, "192.0.2.1.5", 41877, "", ""}, false},
        {"the booth's own port", {true, "192.0.2.1", 41876, "", ""}, false},
        {"a network without password", {true, "192.0.2.1", 41877, "Bås", ""}, true},
        {"a network with password", {true, "192.0.2.1", 41877, "Bås", "12345678"}, true},
        {"a password of 7", {true, "192.0.2.1", 41877, "Bås", "1234567"}, false},
        {"a password of 64", {true, "192.0.2.1", 41877, "Bås", std::string(64, 'f')}, true},
        {"a password of 65", {true, "192.0.2.1", 41877, "Bås", std::string(65, 'f')}, false},
        {"a name of 32 bytes", {true, "192.0.2.1", 41877, std::string(32, 'n'), ""}, true},
        {"a name of 33 bytes", {true, "192.0.2.1", 41877, std::string(33, 'n'), ""}, false},
        {"a password without name", {true, "192.0.2.1", 41877, "", "12345678"}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!shareSettingsFault(c.settings).has_value(), c.valid) << c.name;
    }
}

TEST(ShareSettings, KeepTheirFileForm) {
    ShareSettings s{true, "192.0.2.1", 50000, "Bås;1", "hemligt;lösen"};
    auto back = shareSettingsFromFile(shareSettingsFileJson(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);
    // A file that no longer holds valid settings counts as none.
    s.port = 41876;
    EXPECT_FALSE(shareSettingsFromFile(shareSettingsFileJson(s)).has_value());
}

TEST(ShareSettings, ReadTheSettingsTabsBody) {
    auto change = parseShareSettingsChange(
        R"({"enabled":true,"address":"192.0.2.1","port":41900,"wifiName":"Bås"})");
    ASSERT_TRUE(change.has_value());
    EXPECT_EQ(change->settings.port, 41900);
    EXPECT_FALSE(change->wifiPassword.has_value());  // kept as saved

    auto typed = parseShareSettingsChange(R"({"enabled":false,"wifiPassword":""})");
    ASSERT_TRUE(typed.has_value());
    EXPECT_EQ(typed->wifiPassword, std::optional<std::string>(""));

    for (const char* body :
         {R"({"enabled":true,"extra":1})", R"({"port":0})", R"({"port":65536})",
          R"({"port":"41877"})", R"({"port":41877.5})", R"({"enabled":1})", R"({} {})", "[]", ""}) {
        EXPECT_FALSE(parseShareSettingsChange(body).has_value()) << body;
    }
}

}  // namespace
}  // namespace y4
