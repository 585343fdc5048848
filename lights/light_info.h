#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/json/value.hpp>

namespace y4 {

// The light bars' GATT service, also an acceptance sign in advertisements.
inline constexpr std::string_view lightServiceUuid = "69400001-b5a3-f393-e0a9-e50e24dcca99";
// The characteristic that receives the command frames.
inline constexpr std::string_view controlCharacteristicUuid =
    "69400002-b5a3-f393-e0a9-e50e24dcca99";

// The only models a remembered light can have.
inline constexpr std::string_view modelTL21C = "TL21C";
inline constexpr std::string_view modelTL98C = "TL98C";
bool knownModel(std::string_view model);

// A Bluetooth device address, most significant byte first.
using DeviceAddress = std::array<std::uint8_t, 6>;

// "C4:8A:11:0E:52:7B": upper-case hexadecimal only.
bool validLightId(std::string_view id);
std::optional<DeviceAddress> parseLightId(std::string_view id);
std::string formatLightId(const DeviceAddress& address);

// One light: as found by a scan, as remembered, as reported to the page.
struct LightInfo {
    std::string id;
    std::string name;
    std::string model;  // empty when the advertised name does not tell it
    bool connected = false;

    bool operator==(const LightInfo&) const = default;
};

// {"id", "name", "model" (left out when empty), "connected"}.
boost::json::object lightInfoJson(const LightInfo& light);
boost::json::array lightListJson(const std::vector<LightInfo>& lights);

}  // namespace y4
