/*
 * Turns the booth's settings from JSON into a record and back. Decoding checks member types only,
 * and `valid` then judges the values. `savedPreferences` does both in one call, while a caller of
 * `parseBoothPreferences` runs `valid` itself. The reading and writing halves share their member
 * names, so a member renamed in one must be renamed in the other.
 */
#include "admin/booth_preferences.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "http/answers.h"

namespace y4 {

namespace {

Result<LightPreferences> decodeLights(const boost::json::value& json, UnknownMembers unknown) {
    return decodeObject<LightPreferences>(
        json, unknown, "lights är inget objekt", "ogiltiga ljusinställningar",
        [](ObjectReader& reader, LightPreferences& lights) {
            return reader.record("idle", lights.idle, decodeScene) &&
                   reader.record("photo", lights.photo, decodeScene) &&
                   reader.text("program", lights.program) &&
                   reader.flag("automatic", lights.automatic) &&
                   reader.flag("blackout", lights.blackout) && reader.text("manual", lights.manual);
        });
}

}  // namespace

// Empty words fail here: `{}` decodes, but its empty `program` makes the record invalid. The label
// is measured in bytes, so 512 two-byte letters such as "å" fill the limit.
bool valid(const BoothPreferences& p) {
    return p.cameraLabel.size() <= maxCameraLabelBytes &&
           (p.lights.program == "custom" || p.lights.program == "show") &&
           (p.lights.manual == "idle" || p.lights.manual == "photo") && valid(p.lights.idle) &&
           valid(p.lights.photo);
}

Result<BoothPreferences> decodeBoothPreferences(const boost::json::value& json,
                                                UnknownMembers unknown) {
    return decodeObject<BoothPreferences>(
        json, unknown, "inställningarna är inget objekt", "ogiltiga inställningar",
        [](ObjectReader& reader, BoothPreferences& p) {
            return reader.text("cameraLabel", p.cameraLabel) &&
                   reader.flag("autoPrint", p.autoPrint) &&
                   reader.record("lights", p.lights, decodeLights) &&
                   reader.flag("alwaysGuest", p.alwaysGuest);
        });
}

Result<BoothPreferences> parseBoothPreferences(std::string_view text, UnknownMembers unknown) {
    return parseWhole<BoothPreferences>(text, unknown, decodeBoothPreferences);
}

std::optional<BoothPreferences> savedPreferences(const boost::json::value& json) {
    auto record = decodeBoothPreferences(json, UnknownMembers::ignore);
    if (!record || !valid(*record)) {
        return std::nullopt;
    }
    // `record` is a Result, so without the move its value would be copied into the optional.
    return std::move(*record);
}

boost::json::object toJson(const BoothPreferences& p) {
    // Boost.JSON objects keep insertion order, so the order of these assignments is the member
    // order of the text.
    boost::json::object lights;
    lights["idle"] = toJson(p.lights.idle);
    lights["photo"] = toJson(p.lights.photo);
    lights["program"] = p.lights.program;
    lights["automatic"] = p.lights.automatic;
    lights["blackout"] = p.lights.blackout;
    lights["manual"] = p.lights.manual;

    boost::json::object json;
    json["cameraLabel"] = p.cameraLabel;
    json["autoPrint"] = p.autoPrint;
    json["lights"] = std::move(lights);
    json["alwaysGuest"] = p.alwaysGuest;
    return json;
}

std::string jsonText(const BoothPreferences& p) {
    return http::escapeHtmlInJson(boost::json::serialize(toJson(p)));
}

}  // namespace y4
