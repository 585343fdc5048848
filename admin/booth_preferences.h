#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "admin/admin.h"
#include "http/router.h"
#include "platform/error.h"

namespace y4 {

// One light setting. Numbers are whole numbers; which of them count depends on `mode`.
struct scene {
    std::string mode;             // "off", "white" or "color"
    std::int64_t brightness = 0;  // per cent, 0 to 100
    std::int64_t kelvin = 0;      // 2500 to 10000, for "white"
    std::int64_t hue = 0;         // degrees, 0 to 360, for "color"
    std::int64_t saturation = 0;  // per cent, 0 to 100, for "color"

    bool operator==(const scene&) const = default;
};

struct lightPreferences {
    scene idle;           // while the booth waits
    scene photo;          // while a photo is taken
    std::string program;  // "show" or "custom"
    bool automatic = false;
    bool blackout = false;
    std::string manual;  // "idle" or "photo"

    bool operator==(const lightPreferences&) const = default;
};

struct boothPreferences {
    std::string cameraLabel;  // at most 1024 bytes
    bool autoPrint = false;
    lightPreferences lights;

    bool operator==(const boothPreferences&) const = default;
};

inline constexpr std::size_t maxCameraLabelBytes = 1024;

// "off" is always valid; "white" needs brightness and kelvin in range, "color" brightness,
// hue and saturation. Bounds are inclusive; mode words are case-sensitive.
bool valid(const scene& s);
bool valid(const boothPreferences& p);

// Whether a decoder refuses members that the record does not have (requests) or skips them
// (files written by other versions).
enum class UnknownMembers { refuse, ignore };

// Decoding from a parsed JSON value. Missing members take empty or zero values; a member of
// the wrong type, or a number with a fraction, an exponent or outside 64 bits, fails.
// Validity is not checked here.
Result<scene> decodeScene(const boost::json::value& json,
                          UnknownMembers unknown = UnknownMembers::refuse);
Result<boothPreferences> decodeBoothPreferences(const boost::json::value& json,
                                                UnknownMembers unknown);

// Parses `text` as exactly one JSON value (white space around it allowed, nothing else) and
// decodes it.
Result<scene> parseScene(std::string_view text, UnknownMembers unknown = UnknownMembers::refuse);
Result<boothPreferences> parseBoothPreferences(std::string_view text, UnknownMembers unknown);

// JSON objects with the members in their fixed order.
boost::json::object toJson(const scene& s);
boost::json::object toJson(const boothPreferences& p);

// Compact JSON text in member order, with `<`, `>` and `&` written as \u003c, \u003e, \u0026:
// the text is placed inside scripts, and the page compares it as text.
std::string jsonText(const scene& s);
std::string jsonText(const boothPreferences& p);

// The location of settings.json in the configuration folder; empty when the system cannot
// name the folder.
std::filesystem::path preferencesLocation();

// Replaces the file at `location` with `p` (a temporary "settings-*.tmp" beside it, then a
// rename). The old file stays in place on failure.
Result<> writePreferences(const std::filesystem::path& location, const boothPreferences& p);

// Registers /booth-config.js, /api/booth-defaults.js and /api/booth-settings over the file at
// `location` (loaded now; empty: nothing is loaded and every save fails).
void registerPreferencesFile(http::Router& router, const adminAccess& access,
                             std::string boothToken, std::filesystem::path location);
// The same over settings.json in the configuration folder.
void registerBoothPreferences(http::Router& router, const adminAccess& access,
                              std::string boothToken);

}  // namespace y4
