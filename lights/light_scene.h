#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/json_members.h"
#include "platform/error.h"

namespace y4 {

// One light setting. Numbers are whole numbers; which of them count depends on `mode`.
struct LightScene {
    std::string mode;             // "off", "white" or "color"
    std::int64_t brightness = 0;  // per cent, 0 to 100
    std::int64_t kelvin = 0;      // 2500 to 10000, for "white"
    std::int64_t hue = 0;         // degrees, 0 to 360, for "color"
    std::int64_t saturation = 0;  // per cent, 0 to 100, for "color"

    bool operator==(const LightScene&) const = default;
};

// "off" is always valid; "white" needs brightness and kelvin in range, "color" brightness,
// hue and saturation. Bounds are inclusive; mode words are case-sensitive.
bool valid(const LightScene& s);

// Decoding from a parsed JSON value. Missing members take empty or zero values; a member of
// the wrong type, or a number with a fraction, an exponent or outside 64 bits, fails.
// Validity is not checked here.
Result<LightScene> decodeScene(const boost::json::value& json,
                               UnknownMembers unknown = UnknownMembers::refuse);

// Parses `text` as exactly one JSON value (white space around it allowed, nothing else) and
// decodes it.
Result<LightScene> parseScene(std::string_view text,
                              UnknownMembers unknown = UnknownMembers::refuse);

// The JSON object with the members in their fixed order.
boost::json::object toJson(const LightScene& s);

// Compact JSON text in member order, with `<`, `>` and `&` written as \u003c, \u003e, \u0026:
// the text is placed inside scripts, and the page compares it as text.
std::string jsonText(const LightScene& s);

}  // namespace y4
