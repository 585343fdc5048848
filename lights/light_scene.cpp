#include "lights/light_scene.h"

#include <boost/json/serialize.hpp>

#include "http/answers.h"

namespace y4 {

namespace {

bool within(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value >= low && value <= high;
}

}  // namespace

bool valid(const LightScene& s) {
    if (s.mode == "off") {
        return true;
    }
    if (!within(s.brightness, 0, 100)) {
        return false;
    }
    if (s.mode == "white") {
        return within(s.kelvin, 2500, 10000);
    }
    if (s.mode == "color") {
        return within(s.hue, 0, 360) && within(s.saturation, 0, 100);
    }
    return false;
}

Result<LightScene> decodeScene(const boost::json::value& json, UnknownMembers unknown) {
    ObjectReader reader(json, unknown);
    if (!reader.isObject()) {
        return fail("scenen är inget objekt");
    }
    LightScene s;
    bool ok = reader.member("mode", [&](auto& v) { return readText(v, s.mode); }) &&
              reader.member("brightness", [&](auto& v) { return readWhole(v, s.brightness); }) &&
              reader.member("kelvin", [&](auto& v) { return readWhole(v, s.kelvin); }) &&
              reader.member("hue", [&](auto& v) { return readWhole(v, s.hue); }) &&
              reader.member("saturation", [&](auto& v) { return readWhole(v, s.saturation); }) &&
              reader.unknownAllowed();
    if (!ok) {
        return fail("ogiltig scen");
    }
    return s;
}

Result<LightScene> parseScene(std::string_view text, UnknownMembers unknown) {
    return parseWhole<LightScene>(
        text, unknown,
        [](const boost::json::value& json, UnknownMembers u) { return decodeScene(json, u); });
}

boost::json::object toJson(const LightScene& s) {
    boost::json::object json;
    json["mode"] = s.mode;
    json["brightness"] = s.brightness;
    json["kelvin"] = s.kelvin;
    json["hue"] = s.hue;
    json["saturation"] = s.saturation;
    return json;
}

std::string jsonText(const LightScene& s) {
    return http::escapeHtmlInJson(boost::json::serialize(toJson(s)));
}

}  // namespace y4
