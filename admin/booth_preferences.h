#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "admin/admin.h"
#include "http/json_members.h"
#include "http/router.h"
#include "lights/light_scene.h"
#include "platform/error.h"

namespace y4 {

struct LightPreferences {
    LightScene idle;      // while the booth waits
    LightScene photo;     // while a photo is taken
    std::string program;  // "show" or "custom"
    bool automatic = false;
    bool blackout = false;
    std::string manual;  // "idle" or "photo"

    bool operator==(const LightPreferences&) const = default;
};

struct BoothPreferences {
    std::string cameraLabel;  // at most 1024 bytes
    bool autoPrint = false;
    LightPreferences lights;
    // The booth starts in the guest view, whatever view it ended in.
    bool alwaysGuest = false;

    bool operator==(const BoothPreferences&) const = default;
};

inline constexpr std::size_t maxCameraLabelBytes = 1024;
// The most a posted settings body may hold.
inline constexpr std::size_t settingsBodyLimit = 8192;

// The light scenes are valid (see lights/light_scene.h), the program and manual words known
// and the camera label within its size.
bool valid(const BoothPreferences& p);

// Decoding from a parsed JSON value. Missing members take empty or zero values; a member of
// the wrong type, or a number with a fraction, an exponent or outside 64 bits, fails.
// Validity is not checked here.
Result<BoothPreferences> decodeBoothPreferences(const boost::json::value& json,
                                                UnknownMembers unknown);

// Parses `text` as exactly one JSON value (white space around it allowed, nothing else) and
// decodes it.
Result<BoothPreferences> parseBoothPreferences(std::string_view text, UnknownMembers unknown);

// The settings that the parsed settings.json holds as read at start-up: members this version
// does not know are skipped; a value that does not decode or validate holds none.
std::optional<BoothPreferences> savedPreferences(const boost::json::value& json);

// The JSON object with the members in their fixed order.
boost::json::object toJson(const BoothPreferences& p);

// Compact JSON text in member order, with `<`, `>` and `&` written as \u003c, \u003e, \u0026:
// the text is placed inside scripts, and the page compares it as text.
std::string jsonText(const BoothPreferences& p);

// Replaces the file at `location` with `p` (a temporary "settings-*.tmp" beside it, then a
// rename). The old file stays in place on failure.
Result<> writePreferences(const std::filesystem::path& location, const BoothPreferences& p);

// The most a posted view body may hold.
inline constexpr std::size_t viewBodyLimit = 256;

// Registers /booth-config.js, /api/booth-defaults.js and /api/booth-settings over the file at
// `location` (loaded now; empty: nothing is loaded and every save fails), and
// POST /api/booth-view over the view file beside it: the page says there when it enters the
// guest view (the booth's token is enough) and when it leaves it (the operator's session is
// needed too), and /booth-config.js hands a booth started again in the guest view
// `window.Y4StartGuest=true;`.
void registerPreferencesFile(http::Router& router, const AdminAccess& access,
                             std::string boothToken, std::filesystem::path location);

}  // namespace y4
