#include "admin/booth_preferences.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "http/answers.h"

namespace y4 {

namespace {

Result<LightPreferences> decodeLights(const boost::json::value& json, UnknownMembers unknown) {
    ObjectReader reader(json, unknown);
    if (!reader.isObject()) {
        return fail("lights är inget objekt");
    }
    LightPreferences lights;
    auto readScene = [unknown](LightScene& into) {
        return [&into, unknown](const boost::json::value& value) {
            auto decoded = decodeScene(value, unknown);
            if (decoded) {
                into = std::move(*decoded);
            }
            return decoded.has_value();
        };
    };
    bool ok = reader.member("idle", readScene(lights.idle)) &&
              reader.member("photo", readScene(lights.photo)) &&
              reader.member("program", [&](auto& v) { return readText(v, lights.program); }) &&
              reader.member("automatic", [&](auto& v) { return readFlag(v, lights.automatic); }) &&
              reader.member("blackout", [&](auto& v) { return readFlag(v, lights.blackout); }) &&
              reader.member("manual", [&](auto& v) { return readText(v, lights.manual); }) &&
              reader.unknownAllowed();
    if (!ok) {
        return fail("ogiltiga ljusinställningar");
    }
    return lights;
}

}  // namespace

bool valid(const BoothPreferences& p) {
    return p.cameraLabel.size() <= maxCameraLabelBytes &&
           (p.lights.program == "custom" || p.lights.program == "show") &&
           (p.lights.manual == "idle" || p.lights.manual == "photo") && valid(p.lights.idle) &&
           valid(p.lights.photo);
}

Result<BoothPreferences> decodeBoothPreferences(const boost::json::value& json,
                                                UnknownMembers unknown) {
    ObjectReader reader(json, unknown);
    if (!reader.isObject()) {
        return fail("inställningarna är inget objekt");
    }
    BoothPreferences p;
    auto readLights = [&](const boost::json::value& value) {
        auto lights = decodeLights(value, unknown);
        if (lights) {
            p.lights = std::move(*lights);
        }
        return lights.has_value();
    };
    bool ok = reader.member("cameraLabel", [&](auto& v) { return readText(v, p.cameraLabel); }) &&
              reader.member("autoPrint", [&](auto& v) { return readFlag(v, p.autoPrint); }) &&
              reader.member("lights", readLights) && reader.unknownAllowed();
    if (!ok) {
        return fail("ogiltiga inställningar");
    }
    return p;
}

Result<BoothPreferences> parseBoothPreferences(std::string_view text, UnknownMembers unknown) {
    return parseWhole<BoothPreferences>(text, unknown, decodeBoothPreferences);
}

std::optional<BoothPreferences> savedPreferences(const boost::json::value& json) {
    auto record = decodeBoothPreferences(json, UnknownMembers::ignore);
    if (!record || !valid(*record)) {
        return std::nullopt;
    }
    return std::move(*record);
}

boost::json::object toJson(const BoothPreferences& p) {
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
    return json;
}

std::string jsonText(const BoothPreferences& p) {
    return http::escapeHtmlInJson(boost::json::serialize(toJson(p)));
}

}  // namespace y4
