#pragma once

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/json_members.h"
#include "platform/error.h"

namespace y4 {

inline constexpr std::uint16_t defaultSharePort = 41877;
// The settings' file in the configuration folder (replaced through share-<digits>.tmp).
inline constexpr std::string_view shareSettingsFileName = "share.json";
inline constexpr std::size_t shareSettingsBodyLimit = 2048;

// The operator's choices for sharing to phones. The Wi-Fi password is a secret: it is kept
// in the owner-only file and in memory, and never handed back to the page.
struct ShareSettings {
    bool enabled = false;
    std::string address;  // one of the computer's own IPv4 addresses, dotted decimal
    std::uint16_t port = defaultSharePort;
    std::string wifiName;
    std::string wifiPassword;

    bool operator==(const ShareSettings&) const = default;
};

// What the settings tab sends: the password only when the operator typed a new one (an
// absent member keeps the saved one, an empty text removes it).
struct ShareSettingsChange {
    ShareSettings settings;
    std::optional<std::string> wifiPassword;
};

// The first fault of `settings` as the Swedish text the operator sees, or none.
std::optional<std::string> shareSettingsFault(const ShareSettings& settings);

// True for an IPv4 address in dotted decimal (four numbers 0 to 255, no leading zeros).
bool isDottedIPv4(std::string_view text);

// The settings as the file keeps them (the password included).
boost::json::value shareSettingsFileJson(const ShareSettings& settings);
// The settings read from the file; none when it is not a valid record.
std::optional<ShareSettings> shareSettingsFromFile(const boost::json::value& json);

// Decodes the settings tab's body, refusing unknown members.
Result<ShareSettingsChange> parseShareSettingsChange(std::string_view body);

}  // namespace y4
