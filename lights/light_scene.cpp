/*
 * Checks light scenes and moves them between LightScene and JSON. Reading and checking are
 * separate steps: a decoded scene may still be out of range until valid has passed it. Writing
 * gives the members in one fixed order, on which comparing the text depends.
 */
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
    // The numbers are not looked at: off with brightness 900 passes.
    if (s.mode == "off") {
        return true;
    }
    if (!within(s.brightness, 0, 100)) {
        return false;
    }
    // Hue and saturation are left unchecked here, as kelvin is for "color".
    if (s.mode == "white") {
        return within(s.kelvin, 2500, 10000);
    }
    if (s.mode == "color") {
        return within(s.hue, 0, 360) && within(s.saturation, 0, 100);
    }
    return false;
}

Result<LightScene> decodeScene(const boost::json::value& json, UnknownMembers unknown) {
    return decodeObject<LightScene>(json, unknown, "scenen är inget objekt", "ogiltig scen",
                                    [](ObjectReader& reader, LightScene& s) {
                                        // The chain stops at the first member that fails, and the
                                        // whole decoding fails with it.
                                        return reader.text("mode", s.mode) &&
                                               reader.whole("brightness", s.brightness) &&
                                               reader.whole("kelvin", s.kelvin) &&
                                               reader.whole("hue", s.hue) &&
                                               reader.whole("saturation", s.saturation);
                                    });
}

Result<LightScene> parseScene(std::string_view text, UnknownMembers unknown) {
    return parseWhole<LightScene>(
        text, unknown,
        [](const boost::json::value& json, UnknownMembers u) { return decodeScene(json, u); });
}

boost::json::object toJson(const LightScene& s) {
    boost::json::object json;
    // Members come out in the order they are first assigned, so moving a line changes the text.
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
