#include "admin/booth_preferences.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "http/answers.h"

namespace y4 {

namespace {

bool within(std::int64_t value, std::int64_t low, std::int64_t high) {
    return value >= low && value <= high;
}

// Reads the members of one JSON object into a record: each known member is handed to its
// reader; unknown ones fail or are skipped.
class ObjectReader {
  public:
    ObjectReader(const boost::json::value& json, UnknownMembers unknown)
        : object_(json.if_object()), unknown_(unknown) {}

    bool isObject() const { return object_ != nullptr; }

    // Calls `read(value)` for the member `name` when it is present.
    template <typename Read>
    bool member(std::string_view name, Read&& read) {
        auto found = object_->find(name);
        if (found == object_->end()) {
            return true;
        }
        ++known_;
        return read(found->value());
    }

    // After every member was asked for: false when one was not known and must be refused.
    bool unknownAllowed() const {
        return unknown_ == UnknownMembers::ignore || known_ == object_->size();
    }

  private:
    const boost::json::object* object_;
    UnknownMembers unknown_;
    std::size_t known_ = 0;
};

bool readText(const boost::json::value& json, std::string& into) {
    if (!json.is_string()) {
        return false;
    }
    into = std::string(json.get_string());
    return true;
}

bool readFlag(const boost::json::value& json, bool& into) {
    if (!json.is_bool()) {
        return false;
    }
    into = json.get_bool();
    return true;
}

// Only integers written without a fraction or an exponent parse as int64 (or uint64 when
// they do not fit it, which is refused too).
bool readWhole(const boost::json::value& json, std::int64_t& into) {
    if (!json.is_int64()) {
        return false;
    }
    into = json.get_int64();
    return true;
}

Result<lightPreferences> decodeLights(const boost::json::value& json, UnknownMembers unknown) {
    ObjectReader reader(json, unknown);
    if (!reader.isObject()) {
        return fail("lights är inget objekt");
    }
    lightPreferences lights;
    auto readScene = [unknown](scene& into) {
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

template <typename Record, typename Decode>
Result<Record> parseWhole(std::string_view text, UnknownMembers unknown, Decode decode) {
    boost::system::error_code ec;
    // parse() refuses anything but white space after the one value.
    boost::json::value json = boost::json::parse(text, ec);
    if (ec) {
        return fail("ogiltig JSON: " + ec.message());
    }
    return decode(json, unknown);
}

}  // namespace

bool valid(const scene& s) {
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

bool valid(const boothPreferences& p) {
    return p.cameraLabel.size() <= maxCameraLabelBytes &&
           (p.lights.program == "custom" || p.lights.program == "show") &&
           (p.lights.manual == "idle" || p.lights.manual == "photo") && valid(p.lights.idle) &&
           valid(p.lights.photo);
}

Result<scene> decodeScene(const boost::json::value& json, UnknownMembers unknown) {
    ObjectReader reader(json, unknown);
    if (!reader.isObject()) {
        return fail("scenen är inget objekt");
    }
    scene s;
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

Result<boothPreferences> decodeBoothPreferences(const boost::json::value& json,
                                                UnknownMembers unknown) {
    ObjectReader reader(json, unknown);
    if (!reader.isObject()) {
        return fail("inställningarna är inget objekt");
    }
    boothPreferences p;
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

Result<scene> parseScene(std::string_view text, UnknownMembers unknown) {
    return parseWhole<scene>(text, unknown, [](const boost::json::value& json, UnknownMembers u) {
        return decodeScene(json, u);
    });
}

Result<boothPreferences> parseBoothPreferences(std::string_view text, UnknownMembers unknown) {
    return parseWhole<boothPreferences>(text, unknown, decodeBoothPreferences);
}

boost::json::object toJson(const scene& s) {
    boost::json::object json;
    json["mode"] = s.mode;
    json["brightness"] = s.brightness;
    json["kelvin"] = s.kelvin;
    json["hue"] = s.hue;
    json["saturation"] = s.saturation;
    return json;
}

boost::json::object toJson(const boothPreferences& p) {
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

std::string jsonText(const scene& s) {
    return http::escapeHtmlInJson(boost::json::serialize(toJson(s)));
}

std::string jsonText(const boothPreferences& p) {
    return http::escapeHtmlInJson(boost::json::serialize(toJson(p)));
}

}  // namespace y4
